// What the operator is told after a failed connection step besides the
// failure's own message: where the setting lives and what to fix.
#pragma once

#include <string>

#include "database/database_trouble.h"
#include "platform/login_prompt.h"
#include "platform/password_file.h"

namespace codepregen {

struct ConnectionFacts {
  DatabaseTrouble trouble = DatabaseTrouble::kUnreadable;
  // Where the settings key is kept, or would be.
  std::string key_location;
  // Whether the key could be opened.
  bool key_opened = false;
  // "GDB" as the key held it; empty when it held none.
  std::string database;
  // How the login that the database refused came about.
  LoginOrigin login;
};

// One line, naming the key, the value "GDB" and an example of its form, or
// the database and what to check. Text from the key is shown with its
// control characters escaped.
std::string ConnectionHint(const ConnectionFacts& facts);

// The line a run without a terminal shows before it connects with the login
// it has: |user|, and the password from |origin|'s file or none.
std::string NoTerminalLoginLine(const std::string& user, const LoginOrigin& origin);

// The message of a password file that was refused: the file, the variable
// that named it, and why.
std::string PasswordFileMessage(const PasswordFileRefused& refusal);

// What to do about it, on the line after the message.
std::string PasswordFileHint(const PasswordFileRefused& refusal);

}  // namespace codepregen
