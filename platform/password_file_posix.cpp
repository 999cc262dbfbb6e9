/*
 * Reads the password on POSIX: opens the file, checks its mode bits, collects bytes until a line
 * feed, the end of the file or a full buffer, and has PasswordFileBytes extract the first line.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/password_file.h"
#include "platform/regular_file_posix.h"

namespace codepregen {
namespace {

using Why = PasswordFileRefused::Why;

}  // namespace

void ReadPasswordFile(const std::string& path, std::string* password) {
  password->clear();
  FileOpening how;
  how.access = O_RDONLY;
  OpenedFile opened;
  try {
    opened = OpenRegularFile(path, how);
  } catch (const FileFailure& failure) {
    // OpenRegularFile reports a wrong kind of file with error 0 and a failed system call with its
    // errno.
    throw PasswordFileRefused(path, failure.Error() != 0 ? Why::kUnreadable : Why::kNotRegular,
                              failure.Reason());
  }
  // With how.create false a missing file comes back as an empty descriptor, not as an exception.
  if (!opened.fd) throw PasswordFileRefused(path, Why::kUnreadable, std::strerror(ENOENT));
  struct stat st;
  if (fstat(opened.fd.get(), &st) != 0) {
    throw PasswordFileRefused(path, Why::kUnreadable, std::strerror(errno));
  }
  // Checked on the descriptor that is read: the file cannot be swapped
  // between the check and the read.
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    char reason[128];
    std::snprintf(reason, sizeof reason, "права %04o позволяют читать его не только владельцу",
                  static_cast<unsigned>(st.st_mode & 07777));
    throw PasswordFileRefused(path, Why::kReadableByOthers, reason);
  }
  // Declared outside the loop so that its destructor wipes the bytes on every exit, throws
  // included.
  PasswordFileBytes buffer;
  size_t got = 0;
  while (got < PasswordFileBytes::kLongestRead) {
    const ssize_t n =
        read(opened.fd.get(), buffer.data() + got, PasswordFileBytes::kLongestRead - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PasswordFileRefused(path, Why::kUnreadable, std::strerror(errno));
    if (n == 0) break;
    // Searching the new chunk is enough: an LF in an earlier one would have ended the loop.
    if (std::memchr(buffer.data() + got, '\n', static_cast<size_t>(n))) {
      got += static_cast<size_t>(n);
      break;
    }
    got += static_cast<size_t>(n);
  }
  buffer.TakeFirstLine(path, got, password);
}

std::string OwnerOnlyCommand(const std::string& shown_path) {
  return "chmod 0600 '" + shown_path + "'";
}

}  // namespace codepregen
