#include "platform/shared_file_posix.h"

#include "platform/failure.h"

namespace codepregen {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "символическая ссылка";
  if (S_ISFIFO(mode)) return "именованный канал";
  if (S_ISSOCK(mode)) return "сокет";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "устройство";
  if (S_ISDIR(mode)) return "папка";
  return "файл особого рода";
}

[[noreturn]] void Refuse(const std::string& refusal, const std::string& path, mode_t mode) {
  throw OsFailure(refusal + path + ": это " + KindOf(mode) + ", а не обычный файл");
}

// After a failed open: when the path names something other than a regular
// file, that is the reason the operator needs (O_NOFOLLOW says only ELOOP, a
// FIFO without a reader ENXIO, a folder opened for writing EISDIR).
// Otherwise returns with errno as the open left it.
void RefuseWhatIsNotRegular(const std::string& refusal, const std::string& path) {
  const int error = errno;
  struct stat st;
  if (error != ENOENT && lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    Refuse(refusal, path, st.st_mode);
  }
  errno = error;
}

// Checks what an open descriptor names and makes it blocking again, as the
// callers expect of a regular file. Closes it on every path out but success.
int KeepRegular(int fd, const std::string& refusal, const std::string& path) {
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    close(fd);
    Refuse(refusal, path, st.st_mode);
  } else {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error == 0) return fd;
  close(fd);
  errno = error;
  return -1;
}

}  // namespace

int OpenShared(const std::string& path, int flags, mode_t mode, bool create, bool* created,
               const std::string& refusal) {
  *created = false;
  // O_NONBLOCK: opening a FIFO would otherwise wait for its other end, for
  // ever, with the lock held.
  flags |= O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // Each round loses only to a file made or removed meanwhile by another
  // process; a bound keeps a pathological folder from holding us forever.
  for (int round = 0; round < 100; ++round) {
    // An existing file is opened without O_CREAT: with fs.protected_regular
    // the system refuses O_CREAT on another user's file in a sticky folder,
    // although it would let us open it.
    int fd = OpenNoInterrupt(path.c_str(), flags);
    if (fd >= 0) return KeepRegular(fd, refusal, path);
    if (errno != ENOENT || !create) {
      RefuseWhatIsNotRegular(refusal, path);
      return -1;
    }
    // O_EXCL never follows a symbolic link: a dangling one is EEXIST, and
    // the next round refuses it.
    fd = OpenNoInterrupt(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      // The umask may have taken the group's write bit away.
      if (fchmod(fd, mode) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
      }
      fd = KeepRegular(fd, refusal, path);
      *created = fd >= 0;
      return fd;
    }
    // Made by another process meanwhile: open that one.
    if (errno != EEXIST) return -1;
  }
  return -1;  // errno is EEXIST
}

}  // namespace codepregen
