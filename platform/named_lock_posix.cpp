#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/failure.h"
#include "platform/named_lock.h"
#include "platform/os_error_posix.h"
#include "platform/posix_services.h"
#include "platform/regular_file_posix.h"

namespace codepregen {
namespace {

// Operators of one group share the folder and its code list files; the lock
// file must be theirs too, whatever umask created it.
constexpr mode_t kLockFileMode = 0660;

// A named lock is an flock on a file named after it: the kernel drops it
// when its holder dies, so a crashed generator never leaves it stale.
class PosixNamedLock final : public NamedLock {
 public:
  PosixNamedLock(UniqueFd fd, std::string path)
      : owner_(std::move(fd)), fd_(owner_.get()), path_(std::move(path)) {}

  void Acquire() override {
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) throw OsError(errno);
    }
  }
  // flock has no time limit, and the stop signals' handlers restart it:
  // the lock is tried in short naps instead. A nap is never restarted after
  // a handler ran, so a stop request ends the wait at once. The naps grow to
  // a few milliseconds: a lock held for an append is usually free within
  // that, and a long wait costs next to no processor time.
  bool TryAcquireFor(uint32_t wait_ms) override {
    const uint64_t start = NowNs();
    long nap_ns = 500000;
    for (;;) {
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK && errno != EINTR) throw OsError(errno);
      const uint64_t waited = NowNs() - start;
      const uint64_t limit = uint64_t{wait_ms} * 1000000;
      if (waited >= limit) return false;
      const uint64_t left = limit - waited;
      timespec nap{0, static_cast<long>(left < static_cast<uint64_t>(nap_ns) ? left : nap_ns)};
      if (nanosleep(&nap, nullptr) != 0) return false;  // a signal: the caller looks
      if (nap_ns < 8000000) nap_ns *= 2;
    }
  }
  void Release() override { flock(fd_, LOCK_UN); }
  // The holder's work shows as the lock file's modification time, which any
  // member of the group may set (the file is theirs to write) and every
  // waiter reads through its own descriptor. Where the system refuses, the
  // waiters see no work, as from a holder that is stuck.
  void Working(bool) override { futimens(fd_, nullptr); }
  uint64_t HolderWork() const override {
    struct stat info;
    if (fstat(fd_, &info) != 0) return 0;
    return static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000 +
           static_cast<uint64_t>(info.st_mtim.tv_nsec);
  }
  std::string Where() const override { return path_; }

 private:
  static uint64_t NowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000 + static_cast<uint64_t>(now.tv_nsec);
  }

  UniqueFd owner_;
  const int fd_;
  std::string path_;
};

// Opens the lock file, creating it when there is none. A symbolic link
// planted in the shared folder would send the lock, and its creation,
// elsewhere; a FIFO would hang the open; a hard link or a file others may
// open would let users outside the group hold the lock: all are refused.
UniqueFd OpenLockFile(const std::string& path, const std::string& refusal) {
  FileOpening how;
  how.access = O_RDONLY;
  how.create = true;
  how.mode = kLockFileMode;
  how.shared = true;
  how.refusal = refusal;
  return OpenRegularFile(path, how).fd;
}

class PosixNamedLocks final : public NamedLocks {
 public:
  std::unique_ptr<NamedLock> Open(const std::string& name,
                                  const std::string& guarded_file) override {
    // Beside the file it guards: every process that shares the file finds
    // the same lock, and there is no other folder to fall back to.
    const size_t slash = guarded_file.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : guarded_file.substr(0, slash + 1);
    const std::string path = folder + name;
    const std::string refusal = "Не удалось открыть файл блокировки ";
    if (name.empty() || name.find('/') != std::string::npos) {
      throw OsFailure(refusal + path + ": " + std::strerror(EINVAL));
    }
    return std::make_unique<PosixNamedLock>(OpenLockFile(path, refusal), path);
  }
};

}  // namespace

NamedLocks* PosixNamedLocksInstance() {
  static PosixNamedLocks locks;
  return &locks;
}

}  // namespace codepregen
