// Opening a file that another user may have planted or changed: the code list
// files and their locks in the operators' shared folder, and the settings key.
// Every opener of the POSIX layer goes through here, so that each gets the
// same checks, the same texts and one owner of the descriptor.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/failure.h"
#include "platform/unique_fd_posix.h"

namespace codepregen {

// open(), tried again when a signal interrupts it.
inline int OpenNoInterrupt(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

struct FileOpening {
  // O_RDONLY or O_WRONLY, without O_CREAT.
  int access = O_RDONLY;
  // When the file is missing: make it with exactly |mode| whatever the
  // umask, or leave it missing and return no descriptor.
  bool create = false;
  mode_t mode = 0;
  // A file of the operators' shared folder, which holds secret PINs or
  // guards them: besides being regular it must have one name only (a hard
  // link elsewhere would carry the codes out of the folder) and no
  // permission for other users. A failure then also says what the
  // administrator should do.
  bool shared = false;
  // The start of every failure's text, naming what the file is to the
  // operator, for example "Не удалось открыть файл кодов ".
  std::string refusal;
};

struct OpenedFile {
  UniqueFd fd;           // empty when the file is missing and was not made
  bool created = false;  // this call made it
};

// The file could not be opened or was refused. The message is
// "<refusal><path>: <reason>"; what the administrator should do, when that
// is known, is the failure's hint.
class FileFailure : public OsFailure {
 public:
  FileFailure(const std::string& message, std::string reason, int error, mode_t found)
      : OsFailure(message), reason_(std::move(reason)), error_(error), found_(found) {}
  // The reason alone: the system's text for the error, or why the file was
  // refused.
  const std::string& Reason() const { return reason_; }
  // The system's error number; 0 when the file was refused for what it is.
  int Error() const { return error_; }
  // The type bits (S_IFMT) of what stood there when that was no regular
  // file; 0 otherwise.
  mode_t Found() const { return found_; }

 private:
  std::string reason_;
  int error_;
  mode_t found_;
};

// Who owns a file and who may use it, as the messages show it:
// "владелец alice, группа codepregen, права 0600".
std::string Ownership(const struct stat& st);

// Inode flags that refuse writes whatever the file's mode.
struct FileProtection {
  bool immutable = false;    // chattr +i
  bool append_only = false;  // chattr +a
};

// What the administrator should do about the shared file |path| (as
// |st| describes it) that the system refused with |error|: whose it is and
// how it is set, then the remedy that fits the reason (the group's rights
// back for EACCES; the immutable or append-only flag, or a policy, for
// EPERM; the mount for EROFS). Empty for other reasons, which the system's
// text says well enough.
std::string RefusedFileAdvice(const std::string& path, int error, const struct stat& st,
                              const FileProtection& protection);

// Opens |path| as a regular file the way mail delivery takes a mailbox in a
// shared spool: never through a symbolic link, never waiting on a FIFO, and
// only when it names a regular file. Anything else (a symbolic link, even one
// that leads nowhere, a FIFO, a socket, a device, a folder) is refused before
// a byte is read or written, with "... это <what it is>, а не обычный файл".
// Throws FileFailure for every failure; a missing file that is not to be
// made is no failure (an empty descriptor).
OpenedFile OpenRegularFile(const std::string& path, const FileOpening& how);

}  // namespace codepregen
