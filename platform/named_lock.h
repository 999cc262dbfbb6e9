// A lock known by name to every process on the machine, held only while the
// shared code list file is read or appended. The system releases it when its
// holder dies.
#pragma once

#include <memory>
#include <string>

namespace codepregen {

class NamedLock {
 public:
  // Closes the handle, releasing the lock if it is still held.
  virtual ~NamedLock() = default;
  // Waits without a time limit.
  virtual void Acquire() = 0;
  virtual void Release() = 0;
};

class NamedLocks {
 public:
  virtual ~NamedLocks() = default;
  // Creates or opens the lock, not owned. Throws OsFailure.
  virtual std::unique_ptr<NamedLock> Open(const std::string& name) = 0;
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
