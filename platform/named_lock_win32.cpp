// The named lock on Windows is a pair of mutexes of one name, always taken in
// the same order:
//   1. NAME in the caller's session namespace: the name every generator of
//      this machine has used so far. A generator of that older kind knows
//      only this one, so it and the generators of its session still exclude
//      each other.
//   2. Global\NAME, which every process of the machine shares whatever its
//      session (two operators on a terminal server, a scheduled task beside
//      a console).
// A process holds the first while it waits for the second and releases in
// the opposite order; as no generator takes them the other way round, none
// can hold one while waiting for another process that holds the other.
// In session 0 (services) the session namespace is the global one, so both
// names are one mutex, taken twice by one thread: a Windows mutex counts its
// owner's acquisitions, and both are released.
#include "platform/wide_text_win32.h"  // windows.h first

#include <sddl.h>

#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/services_win32.h"

namespace codepregen {
namespace {

// What an opener needs to wait for a mutex and release it. Asking for no
// more (CreateMutexW asks for MUTEX_ALL_ACCESS) is what lets a second
// operator open a mutex the first one created.
constexpr DWORD kWaitAndRelease = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// Every signed-in account (Authenticated Users) may wait for the mutexes and
// release them, and nothing more; the system and the administrators have
// full access. The default descriptor would admit only the creator's
// account, the system and the administrators, so a second operator would
// fail with "access denied". No wider than Authenticated Users: anonymous
// and guest logons cannot open it.
constexpr wchar_t kLockSecurity[] =
    L"D:(A;;0x00100001;;;AU)(A;;0x001F0001;;;SY)(A;;0x001F0001;;;BA)";
static_assert((SYNCHRONIZE | MUTEX_MODIFY_STATE) == 0x00100001, "the descriptor's rights");
static_assert(MUTEX_ALL_ACCESS == 0x001F0001, "the descriptor's rights");

constexpr char kGlobalPrefix[] = "Global\\";

class LockSecurity {
 public:
  LockSecurity() {
    attributes_.nLength = sizeof attributes_;
    attributes_.bInheritHandle = FALSE;
    attributes_.lpSecurityDescriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            kLockSecurity, SDDL_REVISION_1, &attributes_.lpSecurityDescriptor, nullptr)) {
      ThrowLastError();
    }
  }
  ~LockSecurity() { LocalFree(attributes_.lpSecurityDescriptor); }
  LockSecurity(const LockSecurity&) = delete;
  LockSecurity& operator=(const LockSecurity&) = delete;

  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  SECURITY_ATTRIBUTES attributes_;
};

// Creates the mutex |name| with the lock's descriptor, or opens it when it
// exists (then its descriptor is its creator's). Throws naming the lock.
HANDLE OpenMutex(const std::string& name, LockSecurity* security) {
  HANDLE mutex =
      CreateMutexExW(security->attributes(), Utf8ToWide(name).c_str(), 0, kWaitAndRelease);
  if (mutex == nullptr) {
    throw OsFailure("Не удалось открыть именованную блокировку " + name + ": " +
                    SystemErrorMessage(GetLastError()));
  }
  return mutex;
}

// Waits at most |wait_ms| (INFINITE: without a time limit); true when the
// mutex is ours. A holder that died without releasing leaves the mutex to
// us (WAIT_ABANDONED): what it left half-written in the file is the
// reader's concern.
bool Wait(HANDLE mutex, DWORD wait_ms) {
  switch (WaitForSingleObject(mutex, wait_ms)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      return true;
    case WAIT_TIMEOUT:
      return false;
    case WAIT_FAILED:
      ThrowLastError();
    default:
      throw OsFailure("Unexpected result waiting for a named lock");
  }
}

class Win32NamedLock final : public NamedLock {
 public:
  Win32NamedLock(HANDLE first, HANDLE second, std::string where)
      : first_(first), second_(second), where_(std::move(where)) {}
  ~Win32NamedLock() override {
    while (held_ > 0) Release();
  }

  void Acquire() override { TakeBoth(INFINITE); }

  // The console's stop events come on a thread of their own and interrupt
  // no wait: the caller waits in slices and looks at the request between
  // them.
  bool TryAcquireFor(uint32_t wait_ms) override {
    return TakeBoth(wait_ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(wait_ms));
  }

  void Release() override {
    // Releasing a mutex this thread holds cannot fail; a release without a
    // hold is a no-op so that a guard after a failed Acquire is harmless.
    if (held_ == 0) return;
    ReleaseMutex(second_.Get());
    ReleaseMutex(first_.Get());
    --held_;
  }

  std::string Where() const override { return where_; }

 private:
  // The first mutex, then the second within what is left of |wait_ms|;
  // without the second the first goes back, so that a waiter never holds
  // one of them while it waits for the other one past its time.
  bool TakeBoth(DWORD wait_ms) {
    const ULONGLONG start = GetTickCount64();
    if (!Wait(first_.Get(), wait_ms)) return false;
    DWORD left = wait_ms;
    if (wait_ms != INFINITE) {
      const ULONGLONG waited = GetTickCount64() - start;
      left = waited >= wait_ms ? 0 : static_cast<DWORD>(wait_ms - waited);
    }
    bool second = false;
    try {
      second = Wait(second_.Get(), left);
    } catch (...) {
      ReleaseMutex(first_.Get());
      throw;
    }
    if (!second) {
      ReleaseMutex(first_.Get());
      return false;
    }
    ++held_;
    return true;
  }

  UniqueHandle first_;
  UniqueHandle second_;
  std::string where_;
  int held_ = 0;
};

class Win32NamedLocks final : public NamedLocks {
 public:
  // Both mutexes are found by name, so the guarded file's folder plays no
  // part.
  std::unique_ptr<NamedLock> Open(const std::string& name, const std::string&) override {
    return OpenMutexPairLock(name, kGlobalPrefix + name);
  }
};

}  // namespace

// Both are opened here, before the caller opens the file, so that a run
// that cannot take part in the locking ends before it touches the file.
std::unique_ptr<NamedLock> OpenMutexPairLock(const std::string& first, const std::string& second) {
  LockSecurity security;
  UniqueHandle first_mutex(OpenMutex(first, &security));
  UniqueHandle second_mutex(OpenMutex(second, &security));
  return std::make_unique<Win32NamedLock>(first_mutex.Release(), second_mutex.Release(),
                                          first + ", " + second);
}

NamedLocks* Win32NamedLocksInstance() {
  static Win32NamedLocks instance;
  return &instance;
}

}  // namespace codepregen
