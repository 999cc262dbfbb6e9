// Opening the files that several generators, of one or several operators,
// share in the program's folder.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace codepregen {

// open(), tried again when a signal interrupts it.
inline int OpenNoInterrupt(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens |path| with |flags|; when it is missing and |create| is set, makes it
// with exactly |mode|. Returns the descriptor, or -1 with errno set (ENOENT
// for a missing file not made). |*created| tells whether this call made it.
// REQUIRES: |flags| without O_CREAT.
inline int OpenShared(const char* path, int flags, mode_t mode, bool create, bool* created) {
  *created = false;
  // Each round loses only to a file made or removed meanwhile by another
  // process; a bound keeps a pathological folder from holding us forever.
  for (int round = 0; round < 100; ++round) {
    // An existing file is opened without O_CREAT: with fs.protected_regular
    // the system refuses O_CREAT on another user's file in a sticky folder,
    // although it would let us open it.
    int fd = OpenNoInterrupt(path, flags);
    if (fd >= 0 || errno != ENOENT || !create) return fd;
    fd = OpenNoInterrupt(path, flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      // The umask may have taken the group's write bit away.
      if (fchmod(fd, mode) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
      }
      *created = true;
      return fd;
    }
    // Made by another process meanwhile: open that one.
    if (errno != EEXIST) return -1;
  }
  return -1;  // errno is EEXIST
}

}  // namespace codepregen
