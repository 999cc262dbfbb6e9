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

class AttendedLock final : public NamedLock {
 public:
  AttendedLock(std::unique_ptr<NamedLock> lock, Clock* clock, Console* console,
               const StopSignals* stop)
      : lock_(std::move(lock)), clock_(clock), console_(console), stop_(stop) {}

  // Waits for the lock. Once the wait has lasted kLockNoticeMs, writes one
  // line naming the lock. Throws LockWaitStopped when a stop request is
  // noted after the wait began (while the run only notes requests; when a
  // request ends the process at once, it ends this wait with it), or at once
  // when the lock is taken and waiting is off.
  void Acquire() override;
  bool TryAcquireFor(uint32_t wait_ms) override { return lock_->TryAcquireFor(wait_ms); }
  void Release() override { lock_->Release(); }
  std::string Where() const override { return lock_->Where(); }

  // Off: Acquire only tries the lock. For a run whose stop request already
  // ended one wait: its last append must not wait again.
  void SetWaiting(bool waiting) { waiting_ = waiting; }

 private:
  std::unique_ptr<NamedLock> lock_;
  Clock* clock_;
  Console* console_;
  const StopSignals* stop_;
  bool waiting_ = true;
};

}  // namespace codepregen
