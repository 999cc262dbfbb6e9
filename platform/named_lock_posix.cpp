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
  explicit PosixNamedLock(UniqueFd fd) : owner_(std::move(fd)), fd_(owner_.get()) {}

  void Acquire() override {
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) throw OsError(errno);
    }
  }
  void Release() override { flock(fd_, LOCK_UN); }

 private:
  UniqueFd owner_;
  const int fd_;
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
    return std::make_unique<PosixNamedLock>(OpenLockFile(path, refusal));
  }
};

}  // namespace

NamedLocks* PosixNamedLocksInstance() {
  static PosixNamedLocks locks;
  return &locks;
}

}  // namespace codepregen
