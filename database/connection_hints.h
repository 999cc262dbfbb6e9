// What the operator is told after a failed connection step besides the
// failure's own message: where the setting lives and what to fix.
#pragma once

#include <string>

#include "database/database_trouble.h"

namespace codepregen {

struct ConnectionFacts {
  DatabaseTrouble trouble = DatabaseTrouble::kUnreadable;
  // Where the settings key is kept, or would be.
  std::string key_location;
  // Whether the key could be opened.
  bool key_opened = false;
  // "GDB" as the key held it; empty when it held none.
  std::string database;
};

// One line, naming the key, the value "GDB" and an example of its form, or
// the database and what to check. Text from the key is shown with its
// control characters escaped.
std::string ConnectionHint(const ConnectionFacts& facts);

}  // namespace codepregen
