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

// Longer than any password the database takes (255 bytes): a first line
// that does not end within it is taken as far as it goes, and refused by
// the connection.
constexpr size_t kLongestRead = 4096;

class WipedBuffer {
 public:
  ~WipedBuffer() {
    volatile char* p = bytes_;
    for (size_t i = 0; i < sizeof bytes_; ++i) p[i] = 0;
  }
  char* data() { return bytes_; }
  static constexpr size_t size() { return kLongestRead; }

 private:
  char bytes_[kLongestRead];
};

}  // namespace

void ReadPasswordFile(const std::string& path, std::string* password) {
  password->clear();
  FileOpening how;
  how.access = O_RDONLY;
  OpenedFile opened;
  try {
    opened = OpenRegularFile(path, how);
  } catch (const FileFailure& failure) {
    throw PasswordFileRefused(path, failure.Error() != 0 ? Why::kUnreadable : Why::kNotRegular,
                              failure.Reason());
  }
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
  WipedBuffer buffer;
  size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = read(opened.fd.get(), buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PasswordFileRefused(path, Why::kUnreadable, std::strerror(errno));
    if (n == 0) break;
    if (std::memchr(buffer.data() + got, '\n', static_cast<size_t>(n))) {
      got += static_cast<size_t>(n);
      break;
    }
    got += static_cast<size_t>(n);
  }
  const void* newline = std::memchr(buffer.data(), '\n', got);
  size_t length =
      newline ? static_cast<size_t>(static_cast<const char*>(newline) - buffer.data()) : got;
  // A file written on Windows ends its lines with CR LF.
  if (length > 0 && buffer.data()[length - 1] == '\r') --length;
  if (length == 0) {
    throw PasswordFileRefused(path, Why::kNoPassword,
                              "первая строка файла пуста, пароля в ней нет");
  }
  password->assign(buffer.data(), length);
}

std::string OwnerOnlyCommand(const std::string& shown_path) {
  return "chmod 0600 '" + shown_path + "'";
}

}  // namespace codepregen
