// The data module: the connection to the system's database and the two reads
// the generator needs from it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "generation/code_table.h"
#include "platform/platform.h"

namespace codepregen {

class TDM {
 public:
  virtual ~TDM() = default;

  // The database path the connection uses (for the console title).
  virtual std::string DatabasePath() const = 0;

  // Reads the key list into |gen_keys| and every issued PIN of |code_len|
  // digits into |table| (made anew with capacity kCodeTableStep). Returns the count.
  // Throws on any database failure, including an unconnected module; a
  // DatabaseUnavailable (database/database_trouble.h) says why when the
  // module knows.
  virtual uint32_t LoadExistingCodes(int code_len, CodeTable* table, std::string* gen_keys) = 0;

  // Appends the issued PINs one digit shorter than |code_len| to |shorter|
  // and one digit longer to |longer|, as text, in the server's order.
  virtual void LoadNeighbourPins(std::vector<std::string>* shorter,
                                 std::vector<std::string>* longer, int code_len) = 0;

  // The folder the settings key named as "CodeGen" when the module was
  // created (before this run recorded its own), and where that key is kept.
  // False when the key could not be read or named none.
  virtual bool RecordedProgramDirectory(std::string* folder, std::string* key_location) const {
    (void)folder;
    (void)key_location;
    return false;
  }
};

// Creates the module: reads the settings key and connects. A failure of that
// step is shown to the operator and leaves the module unconnected; only a
// failure to set the module up at all (such as a missing database client
// library) throws.
using DataModuleFactory = std::function<std::unique_ptr<TDM>(const Platform& platform)>;

std::unique_ptr<TDM> CreateDataModule(const Platform& platform);

}  // namespace codepregen
