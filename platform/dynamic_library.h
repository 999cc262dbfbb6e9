// A shared library loaded while the program runs, for clients of outside
// services (such as the database client) that the program must start without.
#pragma once

#include <memory>
#include <string>

namespace codepregen {

class DynamicLibrary {
 public:
  // Leaves the library loaded: clients that start threads of their own must
  // not be unloaded under them.
  virtual ~DynamicLibrary() = default;
  // Null when the library exports no |name|.
  virtual void* FindSymbol(const char* name) const = 0;
};

// Loads |name| the way the system's loader finds libraries. Returns null and
// puts the loader's explanation into |error| when it cannot.
std::unique_ptr<DynamicLibrary> LoadDynamicLibrary(const std::string& name, std::string* error);

}  // namespace codepregen
