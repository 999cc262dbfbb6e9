#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/named_lock.h"
#include "platform/os_error_posix.h"
#include "platform/posix_services.h"

namespace codepregen {
namespace {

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

int OpenLockFile(const std::string& directory, const std::string& name) {
  std::string path = directory + "/" + name;
  // Shared by every user's generators: readable by all, and never followed
  // through a symbolic link someone else planted in a shared folder.
  mode_t old_mask = umask(0022);
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  umask(old_mask);
  return fd;
}

class PosixNamedLocks final : public NamedLocks {
 public:
  std::unique_ptr<NamedLock> Open(const std::string& name) override {
    if (name.empty() || name.find('/') != std::string::npos) throw OsError(EINVAL);
    // CODEPREGEN_LOCK_DIR gives a set of generators (or a test run) locks of
    // their own; everyone else meets in the system's lock folder.
    std::vector<std::string> directories = {"/run/lock", "/var/lock", "/tmp"};
    if (const char* tmp = getenv("TMPDIR"); tmp && *tmp) directories[2] = tmp;
    if (const char* own = getenv("CODEPREGEN_LOCK_DIR"); own && *own) directories = {own};
    int last_error = ENOENT;
    for (const std::string& directory : directories) {
      int fd = OpenLockFile(directory, name);
      if (fd >= 0) return std::make_unique<PosixNamedLock>(fd);
      last_error = errno;
    }
    throw OsError(last_error);
  }
};

}  // namespace

NamedLocks* PosixNamedLocksInstance() {
  static PosixNamedLocks locks;
  return &locks;
}

}  // namespace codepregen
