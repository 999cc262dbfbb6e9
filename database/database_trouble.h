// Why the database could not be read, in the kinds an operator can act on:
// the run's exit status tells them apart, and the message that goes with
// each says what to fix.
#pragma once

#include <string>

#include "platform/failure.h"

namespace codepregen {

enum class DatabaseTrouble {
  // Anything else: a wrong path, a database or table that is not there, a
  // right the user lacks, a value that is no PIN.
  kUnreadable,
  // The settings key is missing or cannot be read, or holds no "GDB".
  kNotConfigured,
  // The server refused the user name or password, or the login was
  // cancelled.
  kLoginRefused,
  // No server answered at the address, or the connection to it was lost.
  kServerUnreachable,
};

// A failure of the database, with its kind.
class DatabaseUnavailable : public DatabaseFailure {
 public:
  DatabaseUnavailable(const std::string& message, DatabaseTrouble trouble,
                      bool already_shown = false)
      : DatabaseFailure(message), trouble_(trouble), already_shown_(already_shown) {}
  const char* ClassName() const override { return "DatabaseFailure"; }
  DatabaseTrouble Trouble() const { return trouble_; }
  // True when the operator saw the cause already, in the message of the
  // connection step: this failure only repeats it.
  bool AlreadyShown() const { return already_shown_; }

 private:
  DatabaseTrouble trouble_;
  bool already_shown_;
};

}  // namespace codepregen
