#include "generation/attended_lock.h"

namespace codepregen {
namespace {

// The wait goes in slices, so that a stop request is seen within one even
// where it interrupts no wait (on Windows it comes on a thread of its own).
constexpr uint32_t kSliceMs = 100;

}  // namespace

LockWaitStopped::LockWaitStopped(const std::string& where)
    : Failure("Блокировка " + where + " занята другим процессом; ожидание прервано остановкой") {}

LockWorkStopped::LockWorkStopped(const std::string& where)
    : LockWaitStopped(Text{"Чтение записей других процессов под блокировкой " + where +
                           " прервано остановкой; коды не сохранены"}) {}

void AttendedLock::Acquire() {
  // The clock is not read while the lock is free: most appends find it so.
  if (lock_->TryAcquireFor(0)) return;
  if (!waiting_) throw LockWaitStopped(lock_->Where());
  const uint32_t start = clock_->TickCount();
  int requests = stop_->RequestCount();
  bool stopping = stop_->Request().load() != 0;
  uint32_t grace_from = start;
  uint64_t work = lock_->HolderWork();
  // The line of a run being stopped says which lock it waits for too.
  bool told = stopping;
  if (stopping) TellGrace();
  while (!lock_->TryAcquireFor(kSliceMs)) {
    const uint32_t now = clock_->TickCount();
    if (stop_->RequestCount() != requests) {
      if (stopping) throw LockWaitStopped(lock_->Where());
      requests = stop_->RequestCount();
      stopping = true;
      grace_from = now;
      TellGrace();
      told = true;
    }
    // A holder at work keeps the run waiting: its append ends, and then
    // this run's codes go in.
    const uint64_t work_now = lock_->HolderWork();
    if (work_now != work) {
      work = work_now;
      grace_from = now;
    }
    if (stopping && static_cast<uint32_t>(now - grace_from) >= kStopLockGraceMs) {
      throw LockWaitStopped(lock_->Where());
    }
    if (!told && static_cast<uint32_t>(now - start) >= kLockNoticeMs) {
      console_->WriteLine("Waiting for the lock " + lock_->Where() + ", held by another process");
      told = true;
    }
  }
}

void AttendedLock::Working(bool may_end) {
  const uint32_t now = clock_->TickCount();
  if (!marked_ || static_cast<uint32_t>(now - last_mark_) >= kWorkMarkMs) {
    lock_->Working(false);
    marked_ = true;
    last_mark_ = now;
  }
  if (!may_end || stop_->Request().load() == 0) return;
  if (!work_stop_seen_) {
    work_stop_seen_ = true;
    work_stop_from_ = now;
    work_stop_requests_ = stop_->RequestCount();
    return;
  }
  if (stop_->RequestCount() != work_stop_requests_ ||
      static_cast<uint32_t>(now - work_stop_from_) >= kStopHoldGraceMs) {
    throw LockWorkStopped(lock_->Where());
  }
}

void AttendedLock::TellGrace() {
  console_->WriteLine("Stopping: waiting for the lock " + lock_->Where() +
                      " while its holder is at work, at most " +
                      std::to_string(kStopLockGraceMs / 1000) +
                      " seconds without; stop again to give up");
}

}  // namespace codepregen
