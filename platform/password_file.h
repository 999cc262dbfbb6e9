// The database password kept in a file, for runs that nobody attends (a
// service, cron, a shell that has left): the file that the environment
// variable CODEPREGEN_PASSWORD_FILE names, as Firebird's own tools take one
// with -fetch_password.
#pragma once

#include <string>

#include "platform/failure.h"

namespace codepregen {

constexpr char kPasswordFileVariable[] = "CODEPREGEN_PASSWORD_FILE";

// A password file that was not used. Message() is the reason alone, without
// the path: the path comes from the environment, and whoever shows it
// escapes its control characters first.
class PasswordFileRefused : public OsFailure {
 public:
  enum class Why {
    kUnreadable,        // missing, closed to this user, a read that failed
    kNotRegular,        // a symbolic link, a FIFO, a folder, a device
    kReadableByOthers,  // users other than its owner may read it
    kNoPassword,        // its first line is empty
  };
  PasswordFileRefused(std::string path, Why why, const std::string& reason)
      : OsFailure(reason), path_(std::move(path)), why_(why) {}
  const std::string& Path() const { return path_; }
  Why Kind() const { return why_; }

 private:
  std::string path_;
  Why why_;
};

// Reads the first line of the file at |path|, without its line break, into
// |password|. The file must be a regular file, named directly (never through
// a symbolic link), that no user but its owner may read; otherwise it is
// refused before a byte of it is read. Throws PasswordFileRefused. Every
// buffer that held the file's bytes is overwritten before it is given back.
void ReadPasswordFile(const std::string& path, std::string* password);

// The command that leaves the file at |shown_path| (already escaped for
// showing) readable by its owner alone, for the administrator's advice.
std::string OwnerOnlyCommand(const std::string& shown_path);

// Overwrites a text that held a password, then empties it.
void WipeSecret(std::string* text);

// What each platform's reader fills with the file's first bytes, and the
// password it then takes from them; overwritten when it goes.
class PasswordFileBytes {
 public:
  // Longer than any password the database takes (255 bytes): a first line
  // that does not end within it is taken as far as it goes, and refused by
  // the connection.
  static constexpr size_t kLongestRead = 4096;

  PasswordFileBytes() = default;
  PasswordFileBytes(const PasswordFileBytes&) = delete;
  PasswordFileBytes& operator=(const PasswordFileBytes&) = delete;
  ~PasswordFileBytes();

  char* data() { return bytes_; }

  // The first line of the |got| bytes read, without its line break (LF, or
  // CR LF as a file written on Windows ends it), into |password|. Throws
  // PasswordFileRefused (kNoPassword) naming |path| when that line is empty.
  void TakeFirstLine(const std::string& path, size_t got, std::string* password) const;

 private:
  char bytes_[kLongestRead];
};

}  // namespace codepregen
