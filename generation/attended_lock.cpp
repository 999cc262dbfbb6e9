#include "generation/attended_lock.h"

namespace codepregen {
namespace {

// The wait goes in slices, so that a stop request is seen within one even
// where it interrupts no wait (on Windows it comes on a thread of its own).
constexpr uint32_t kSliceMs = 100;

}  // namespace

LockWaitStopped::LockWaitStopped(const std::string& where)
    : Failure("Блокировка " + where + " занята другим процессом; ожидание прервано остановкой") {}

void AttendedLock::Acquire() {
  // The clock is not read while the lock is free: most appends find it so.
  if (lock_->TryAcquireFor(0)) return;
  if (!waiting_) throw LockWaitStopped(lock_->Where());
  const uint32_t start = clock_->TickCount();
  int requests = stop_->RequestCount();
  bool stopping = stop_->Request().load() != 0;
  uint32_t grace_from = start;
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
    if (stopping && static_cast<uint32_t>(now - grace_from) >= kStopLockGraceMs) {
      throw LockWaitStopped(lock_->Where());
    }
    if (!told && static_cast<uint32_t>(now - start) >= kLockNoticeMs) {
      console_->WriteLine("Waiting for the lock " + lock_->Where() + ", held by another process");
      told = true;
    }
  }
}

void AttendedLock::TellGrace() {
  console_->WriteLine("Stopping: waiting at most " + std::to_string(kStopLockGraceMs / 1000) +
                      " more seconds for the lock " + lock_->Where() + "; stop again to give up");
}

}  // namespace codepregen
