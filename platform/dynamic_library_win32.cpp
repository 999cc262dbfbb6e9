// Libraries loaded at run time on Windows. The InterBase-compatible client
// comes under two names: fbclient.dll (Firebird) and gds32.dll (InterBase,
// and Firebird's compatibility copy). A request for the first falls back to
// the second, so a machine set up for either works.
#include "platform/dynamic_library.h"
#include "platform/wide_text_win32.h"

namespace codepregen {
namespace {

class Win32Library final : public DynamicLibrary {
 public:
  explicit Win32Library(HMODULE module) : module_(module) {}
  void* FindSymbol(const char* name) const override {
    return reinterpret_cast<void*>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_;
};

bool SameName(const std::string& a, const char* b) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b, -1) == CSTR_EQUAL;
}

HMODULE Load(const std::string& name, std::string* why) {
  // Errors of the loader go to the caller, not into a dialog box.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
  HMODULE module = LoadLibraryW(Utf8ToWide(name).c_str());
  const DWORD error = GetLastError();
  SetErrorMode(previous);
  if (module == nullptr) *why = name + ": " + SystemErrorMessage(error);
  return module;
}

}  // namespace

std::unique_ptr<DynamicLibrary> LoadDynamicLibrary(const std::string& name, std::string* error) {
  std::string why;
  HMODULE module = Load(name, &why);
  if (module == nullptr && SameName(name, "fbclient.dll")) {
    std::string why_legacy;
    module = Load("gds32.dll", &why_legacy);
    if (module == nullptr) why += "; " + why_legacy;
  }
  if (module == nullptr) {
    if (error) *error = why;
    return nullptr;
  }
  // Never freed: the client runs threads of its own until the process ends.
  return std::make_unique<Win32Library>(module);
}

}  // namespace codepregen
