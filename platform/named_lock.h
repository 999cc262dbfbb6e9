// A lock known by name to every process that shares a file, held only while
// the shared code list file is read or appended. The system releases it when
// its holder dies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace codepregen {

class NamedLock {
 public:
  // Closes the handle, releasing the lock if it is still held.
  virtual ~NamedLock() = default;
  // Waits without a time limit.
  virtual void Acquire() = 0;
  // Waits at most |wait_ms| milliseconds for the lock (0: only tries it).
  // True when it is now held. A stop signal that arrives meanwhile may end
  // the wait sooner, so that the caller can look at the request.
  virtual bool TryAcquireFor(uint32_t wait_ms) = 0;
  virtual void Release() = 0;
  // For the holder, between steps of long work under the lock: tells the
  // processes that wait for it that the holder is at work, not stuck, so
  // that a run being stopped keeps waiting for it. |may_end|: the holder
  // has changed nothing yet and may give the work up here; a lock that
  // watches the run's stop requests (AttendedLock) then throws when the run
  // has been stopped long enough.
  virtual void Working(bool may_end) { (void)may_end; }
  // For a waiter: a value that changes whenever the holder says it is at
  // work (0 where the system gives no way to tell).
  virtual uint64_t HolderWork() const { return 0; }
  // What the lock is, for a line that tells the operator what a run waits
  // for: the lock file's path, or the names of the mutexes.
  virtual std::string Where() const = 0;
};

class NamedLocks {
 public:
  virtual ~NamedLocks() = default;
  // Creates or opens the lock |name| that guards |guarded_file|, not owned.
  // On POSIX it is the file |name| in |guarded_file|'s folder, so that every
  // process that can reach the file meets at the same lock, whatever its
  // user or environment; on Windows the mutex |name| of the caller's logon
  // session and then the machine-wide mutex Global\|name|, both held
  // while the lock is. Throws OsFailure with a message that names the lock
  // and the system's reason.
  virtual std::unique_ptr<NamedLock> Open(const std::string& name,
                                          const std::string& guarded_file) = 0;
};

// Holds a lock for the lifetime of a block.
class ScopedLockHold {
 public:
  explicit ScopedLockHold(NamedLock* lock) : lock_(lock) { lock_->Acquire(); }
  ~ScopedLockHold() { lock_->Release(); }
  ScopedLockHold(const ScopedLockHold&) = delete;
  ScopedLockHold& operator=(const ScopedLockHold&) = delete;

 private:
  NamedLock* lock_;
};

}  // namespace codepregen
