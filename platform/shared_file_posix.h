// Opening the files that several generators, of one or several operators,
// share in the program's folder.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace codepregen {

// open(), tried again when a signal interrupts it.
inline int OpenNoInterrupt(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens the regular file |path| with |flags|; when it is missing and
// |create| is set, makes it with exactly |mode|. Returns the descriptor, or
// -1 with errno set (ENOENT for a missing file not made). |*created| tells
// whether this call made it.
//
// Any member of the operators' group may plant a file in the shared folder,
// so the path is taken the way mail delivery takes a mailbox in a shared
// spool: never through a symbolic link, never waiting on a FIFO, and only
// when it names a regular file. Anything else (a symbolic link, even one
// that leads nowhere, a FIFO, a socket, a device, a folder) is refused
// before a byte is read or written, with an OsFailure
// "<refusal><path>: это <what it is>, а не обычный файл".
// REQUIRES: |flags| without O_CREAT.
int OpenShared(const std::string& path, int flags, mode_t mode, bool create, bool* created,
               const std::string& refusal);

}  // namespace codepregen
