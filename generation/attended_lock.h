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

 protected:
  struct Text {
    std::string text;
  };
  explicit LockWaitStopped(Text text) : Failure(text.text) {}
};

// Work under the lock given up by a run being stopped, before it changed
// anything: the lock is released and the run's codes stay unsaved.
class LockWorkStopped : public LockWaitStopped {
 public:
  explicit LockWorkStopped(const std::string& where);
  const char* ClassName() const override { return "LockWorkStopped"; }
};

// How long a run waits for the lock before it tells the operator.
constexpr uint32_t kLockNoticeMs = 2000;
// How long a run that is being stopped still waits for the lock while its
// holder shows no work (NamedLock::Working): another generator's append
// tells of its work several times a second, however long it takes, and
// codes not appended are lost with the run; a holder silent for longer is
// taken for one that is stuck or will not let go (a member's flock).
constexpr uint32_t kStopLockGraceMs = 10000;
// How often a holder tells of its work at most.
constexpr uint32_t kWorkMarkMs = 250;
// How long a run that is being stopped goes on with its own work under the
// lock (the catch-up of others' records before anything is written): long
// enough for the largest catch-up of an ordinary run, short enough that a
// catch-up of whatever a member appended cannot hold a stopped run for
// long. A further stop request gives it up at once.
constexpr uint32_t kStopHoldGraceMs = 20000;

class AttendedLock final : public NamedLock {
 public:
  AttendedLock(std::unique_ptr<NamedLock> lock, Clock* clock, Console* console,
               const StopSignals* stop)
      : lock_(std::move(lock)), clock_(clock), console_(console), stop_(stop) {}

  // Waits for the lock. Once the wait has lasted kLockNoticeMs, writes one
  // line naming the lock. While the run is being stopped (a request noted
  // before or during the wait; a request that ends the process at once ends
  // this wait with it) the wait goes on while the holder shows work, and
  // ends after kStopLockGraceMs without (said on a line); a further request
  // ends it at once. Throws LockWaitStopped when it ends so, or at once
  // when the lock is taken and waiting is off.
  void Acquire() override;
  // Tells of the holder's work at most every kWorkMarkMs. With |may_end|,
  // while the run is being stopped: throws LockWorkStopped once the work
  // has gone on kStopHoldGraceMs since the run's stop request was first
  // seen here, or at a further request.
  void Working(bool may_end) override;
  uint64_t HolderWork() const override { return lock_->HolderWork(); }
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
  bool marked_ = false;
  uint32_t last_mark_ = 0;
  bool work_stop_seen_ = false;
  uint32_t work_stop_from_ = 0;
  int work_stop_requests_ = 0;
};

}  // namespace codepregen
