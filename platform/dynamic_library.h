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

// Loads |name|. POSIX: the way the system's loader finds libraries.
// Windows: a bare name only from the folder the Firebird installation records
// in the registry (and its bin folder) and the system folder, never from the
// program's folder, the current folder or the PATH, where others may plant a
// library of that name; a request for fbclient.dll falls back to gds32.dll.
// Returns null and puts the loader's explanation (on Windows, every place it
// looked) into |error| when it cannot.
std::unique_ptr<DynamicLibrary> LoadDynamicLibrary(const std::string& name, std::string* error);

// Windows: every later load by name, the program's own and those the system
// makes on its behalf, looks only in the system folder and in folders added
// on purpose (the database client's). Called first thing, before any
// library is loaded. Elsewhere nothing to do.
void LimitLibrarySearch();

}  // namespace codepregen
