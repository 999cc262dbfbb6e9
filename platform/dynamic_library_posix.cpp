/*
 * Wraps the system loader: a dlopen handle becomes an object that looks up symbols and never calls
 * dlclose.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace codepregen {
namespace {

class PosixLibrary final : public DynamicLibrary {
 public:
  explicit PosixLibrary(void* handle) : handle_(handle) {}
  void* FindSymbol(const char* name) const override { return dlsym(handle_, name); }

 private:
  void* handle_;
};

}  // namespace

void LimitLibrarySearch() {}

// RTLD_NOW resolves the library's functions at load, so a missing one is reported here, not at its
// first call.
std::unique_ptr<DynamicLibrary> LoadDynamicLibrary(const std::string& name, std::string* error) {
  // RTLD_NODELETE keeps the code mapped even if someone else unloads it.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    // Reading dlerror clears it, so one call's result is kept.
    const char* why = dlerror();
    if (error) *error = why ? why : name + ": cannot be loaded";
    return nullptr;
  }
  return std::make_unique<PosixLibrary>(handle);
}

}  // namespace codepregen
