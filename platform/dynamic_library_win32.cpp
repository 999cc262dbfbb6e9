// Libraries loaded at run time on Windows: the InterBase-compatible database
// client, which comes under two names, fbclient.dll (Firebird) and gds32.dll
// (InterBase, and Firebird's compatibility copy). A request for the first
// falls back to the second, so a machine set up for either works.
//
// The operators may create files in the program's folder (their code list
// files live there), so a library is never looked for there, nor in the
// current folder or on the PATH: a DLL planted in any of them would run as
// every operator and administrator who starts the program. The client is
// looked for only where its installation puts it: the folder the Firebird
// installation records in the registry, and the system folder, where the
// Firebird and InterBase installers may copy it.
#include "platform/dynamic_library.h"

#include <vector>

#include "platform/wide_text_win32.h"

namespace codepregen {
namespace {

// Where a Firebird installation records its root folder (with a trailing
// backslash): Firebird 3 and later keep the client there, 2.5 and earlier in
// its bin folder.
const wchar_t kFirebirdInstances[] = L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
const wchar_t kFirebirdRootValue[] = L"DefaultInstance";
const char kFirebirdInstancesShown[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Firebird Project\\Firebird Server\\Instances";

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

bool IsBareName(const std::string& name) { return name.find_first_of("\\/:") == std::string::npos; }

std::wstring SystemFolder() {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"C:\\Windows\\System32\\";
  return std::wstring(buffer, length) + L"\\";
}

// The Firebird installation's root folder as it records it (in this
// process's own registry view: a client must match the program's bitness),
// with a trailing backslash; empty when none is recorded.
std::wstring FirebirdRoot() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFirebirdInstances, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return std::wstring();
  }
  std::wstring root;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, kFirebirdRootValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_SZ && size > 0) {
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD capacity = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, kFirebirdRootValue, nullptr, &type,
                         reinterpret_cast<BYTE*>(text.data()), &capacity) == ERROR_SUCCESS &&
        type == REG_SZ) {
      root = text.data();
    }
  }
  RegCloseKey(key);
  // Only a full path names a folder: a relative one would be looked for
  // from the current folder.
  const bool full =
      root.size() >= 3 && ((root[1] == L':' && (root[2] == L'\\' || root[2] == L'/')) ||
                           root.compare(0, 2, L"\\\\") == 0);
  if (!full) return std::wstring();
  if (root.back() != L'\\' && root.back() != L'/') root += L'\\';
  return root;
}

// Loads the file |path| (a full path). The library's own dependencies come
// from its folder and the system folder only; so do the libraries it loads
// by name later, through the folders added below.
HMODULE LoadFrom(const std::wstring& path, std::string* why) {
  // Errors of the loader go to the caller, not into a dialog box.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  const DWORD error = GetLastError();
  SetErrorMode(previous);
  if (module == nullptr) {
    if (!why->empty()) *why += "; ";
    *why += WideToUtf8(path) + ": " + SystemErrorMessage(error);
  }
  return module;
}

// The folders a client of |name| is looked for in, in order.
std::vector<std::wstring> ClientFolders(std::string* why) {
  std::vector<std::wstring> folders;
  const std::wstring root = FirebirdRoot();
  if (root.empty()) {
    *why = std::string("установка Firebird не записана в реестре (") + kFirebirdInstancesShown +
           ", " + WideToUtf8(kFirebirdRootValue) + ")";
  } else {
    folders.push_back(root);
    folders.push_back(root + L"bin\\");
  }
  folders.push_back(SystemFolder());
  return folders;
}

HMODULE LoadClient(const std::vector<std::wstring>& folders, const std::string& name,
                   std::string* why) {
  const std::wstring wide_name = Utf8ToWide(name);
  for (const std::wstring& folder : folders) {
    // A folder without the file is no failure worth a line.
    const std::wstring path = folder + wide_name;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    if (HMODULE module = LoadFrom(path, why)) {
      // What the client loads by name later (its plugins' own libraries,
      // ICU) it finds beside itself, never in the program's folder.
      if (folder != folders.back()) AddDllDirectory(folder.c_str());
      return module;
    }
  }
  return nullptr;
}

}  // namespace

void LimitLibrarySearch() {
  // Every later load by name, the program's and the system's on its behalf,
  // looks in the system folder and in folders added on purpose only.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
}

std::unique_ptr<DynamicLibrary> LoadDynamicLibrary(const std::string& name, std::string* error) {
  std::string why;
  HMODULE module = nullptr;
  if (!IsBareName(name)) {
    module = LoadFrom(Utf8ToWide(name), &why);
  } else {
    const std::vector<std::wstring> folders = ClientFolders(&why);
    std::vector<std::string> names = {name};
    if (SameName(name, "fbclient.dll")) names.push_back("gds32.dll");
    for (const std::string& each : names) {
      module = LoadClient(folders, each, &why);
      if (module != nullptr) break;
    }
    if (module == nullptr) {
      std::string looked;
      for (const std::wstring& folder : folders) {
        looked += (looked.empty() ? "" : ", ") + WideToUtf8(folder);
      }
      std::string tried;
      for (const std::string& each : names) tried += (tried.empty() ? "" : " и ") + each;
      if (!why.empty()) why += "; ";
      why += tried + " не загружены ни из одной из папок " + looked +
             " (в папке программы, в текущей папке и на PATH клиент не ищется)";
    }
  }
  if (module == nullptr) {
    if (error) *error = why;
    return nullptr;
  }
  // Never freed: the client runs threads of its own until the process ends.
  return std::make_unique<Win32Library>(module);
}

}  // namespace codepregen
