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
  const int requests = stop_->RequestCount();
  // The clock is not read while the lock is free: most appends find it so.
  if (lock_->TryAcquireFor(0)) return;
  if (!waiting_) throw LockWaitStopped(lock_->Where());
  const uint32_t start = clock_->TickCount();
  bool told = false;
  while (!lock_->TryAcquireFor(kSliceMs)) {
    if (stop_->RequestCount() != requests) throw LockWaitStopped(lock_->Where());
    const uint32_t waited = clock_->TickCount() - start;
    if (!told && waited >= kLockNoticeMs) {
      console_->WriteLine("Waiting for the lock " + lock_->Where() + ", held by another process");
      told = true;
    }
  }
}

}  // namespace codepregen
