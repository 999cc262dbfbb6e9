// The code list file's lock as a generation run waits for it. Any member of
// the operators' group can take the lock (reading the lock file is enough)
// and hold it as long as they like: a run that waits says so, and the
// operator's stop request ends the wait instead of leaving the run stuck.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/named_lock.h"
#include "platform/stop_signals.h"

namespace codepregen {

// A wait for the lock ended by a stop request, or an attempt that was not to
// wait at all, while another process held the lock.
class LockWaitStopped : public Failure {
 public:
  explicit LockWaitStopped(const std::string& where);
  const char* ClassName() const override { return "LockWaitStopped"; }
};

// How long a run waits for the lock before it tells the operator.
constexpr uint32_t kLockNoticeMs = 2000;
// How long a run that is being stopped still waits for the lock: another
// generator's append (its own catch-up, the write, the flush) seldom holds
// it for more than a few seconds, and codes not appended are lost with the
// run; a holder that keeps it longer is taken for one that will not let go.
constexpr uint32_t kStopLockGraceMs = 10000;

class AttendedLock final : public NamedLock {
 public:
  AttendedLock(std::unique_ptr<NamedLock> lock, Clock* clock, Console* console,
               const StopSignals* stop)
      : lock_(std::move(lock)), clock_(clock), console_(console), stop_(stop) {}

  // Waits for the lock. Once the wait has lasted kLockNoticeMs, writes one
  // line naming the lock. While the run is being stopped (a request noted
  // before or during the wait; a request that ends the process at once ends
  // this wait with it) the wait lasts kStopLockGraceMs more at most, said on
  // a line, and a further request ends it at once. Throws LockWaitStopped
  // when it ends so, or at once when the lock is taken and waiting is off.
  void Acquire() override;
  bool TryAcquireFor(uint32_t wait_ms) override { return lock_->TryAcquireFor(wait_ms); }
  void Release() override { lock_->Release(); }
  std::string Where() const override { return lock_->Where(); }

  // Off: Acquire only tries the lock. For a run whose stop request already
  // ended one wait: its last append must not wait that long again.
  void SetWaiting(bool waiting) { waiting_ = waiting; }

 private:
  // The line that says how much longer a run being stopped waits.
  void TellGrace();

  std::unique_ptr<NamedLock> lock_;
  Clock* clock_;
  Console* console_;
  const StopSignals* stop_;
  bool waiting_ = true;
};

}  // namespace codepregen
