// The named lock is a Win32 mutex in the session's namespace, the one every
// generator process of the machine's operator opens under the same name.
#include "platform/failure.h"
#include "platform/services_win32.h"
#include "platform/wide_text_win32.h"

namespace codepregen {
namespace {

class Win32NamedLocks final : public NamedLocks {
 public:
  std::unique_ptr<NamedLock> Open(const std::string& name,
                                  const std::string& guarded_file) override;
};

class Win32NamedLock final : public NamedLock {
 public:
  explicit Win32NamedLock(HANDLE mutex) : mutex_(mutex) {}
  ~Win32NamedLock() override {
    while (held_ > 0) Release();
  }

  void Acquire() override {
    switch (WaitForSingleObject(mutex_.Get(), INFINITE)) {
      case WAIT_OBJECT_0:
      // A holder that died without releasing: the mutex is ours now. What
      // it left half-written in the file is the reader's concern.
      case WAIT_ABANDONED:
        ++held_;
        return;
      case WAIT_FAILED:
        ThrowLastError();
      default:
        throw OsFailure("Unexpected result waiting for a named lock");
    }
  }

  void Release() override {
    // Releasing a mutex this thread holds cannot fail; a release without a
    // hold is a no-op so that a guard after a failed Acquire is harmless.
    if (held_ == 0) return;
    ReleaseMutex(mutex_.Get());
    --held_;
  }

 private:
  UniqueHandle mutex_;
  int held_ = 0;
};

}  // namespace

// The mutex is machine-wide by name, so the guarded file's folder plays no
// part in finding it.
std::unique_ptr<NamedLock> Win32NamedLocks::Open(const std::string& name, const std::string&) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
  if (mutex == nullptr) {
    throw OsFailure("Не удалось открыть именованную блокировку " + name + ": " +
                    SystemErrorMessage(GetLastError()));
  }
  return std::make_unique<Win32NamedLock>(mutex);
}

NamedLocks* Win32NamedLocksInstance() {
  static Win32NamedLocks instance;
  return &instance;
}

}  // namespace codepregen
