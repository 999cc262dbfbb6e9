#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/failure.h"
#include "platform/named_lock.h"
#include "platform/os_error_posix.h"
#include "platform/posix_services.h"

namespace codepregen {
namespace {

// Operators of one group share the folder and its code list files; the lock
// file must be theirs too, whatever umask created it.
constexpr mode_t kLockFileMode = 0660;

// A named lock is an flock on a file named after it: the kernel drops it
// when its holder dies, so a crashed generator never leaves it stale.
class PosixNamedLock final : public NamedLock {
 public:
  explicit PosixNamedLock(int fd) : fd_(fd) {}
  ~PosixNamedLock() override { close(fd_); }
  PosixNamedLock(const PosixNamedLock&) = delete;
  PosixNamedLock& operator=(const PosixNamedLock&) = delete;

  void Acquire() override {
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) throw OsError(errno);
    }
  }
  void Release() override { flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

int OpenNoInterrupt(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens the lock file, creating it when there is none. Returns -1 with errno
// set when the system refuses.
int OpenLockFile(const std::string& path) {
  // Never through a symbolic link: one planted in a shared folder would
  // send the lock (and its creation) elsewhere.
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  // Each round loses only to a file made or removed meanwhile by another
  // process; a bound keeps a pathological folder from holding us forever.
  for (int round = 0; round < 100; ++round) {
    // An existing file is opened without O_CREAT: with fs.protected_regular
    // the system refuses O_CREAT on another user's file in a sticky folder,
    // although it would let us open it.
    int fd = OpenNoInterrupt(path.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = OpenNoInterrupt(path.c_str(), flags | O_CREAT | O_EXCL, kLockFileMode);
    if (fd >= 0) {
      // The umask may have taken the group's write bit away.
      if (fchmod(fd, kLockFileMode) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
      }
      return fd;
    }
    // Another generator created it meanwhile: open that one.
    if (errno != EEXIST) return -1;
  }
  return -1;  // errno is EEXIST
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
    int error = EINVAL;
    if (!name.empty() && name.find('/') == std::string::npos) {
      const int fd = OpenLockFile(path);
      if (fd >= 0) return std::make_unique<PosixNamedLock>(fd);
      error = errno;
    }
    throw OsFailure("Не удалось открыть файл блокировки " + path + ": " + std::strerror(error));
  }
};

}  // namespace

NamedLocks* PosixNamedLocksInstance() {
  static PosixNamedLocks locks;
  return &locks;
}

}  // namespace codepregen
