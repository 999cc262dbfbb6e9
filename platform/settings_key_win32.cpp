// The settings key in the registry. The administration side of the system and
// the generator it replaces are 32-bit programs, and on 64-bit Windows they
// see HKLM\Software through the 32-bit registry view (WOW6432Node). This
// 64-bit build opens the same view, so that it finds the "GDB" value they
// wrote and leaves "CodeGen" where they look for it.
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/services_win32.h"
#include "platform/wide_text_win32.h"

namespace codepregen {
namespace {

class Win32SettingsStore final : public SettingsStore {
 public:
  std::unique_ptr<SettingsKey> OpenMachineKey(const std::string& path) override;
};

class Win32SettingsKey final : public SettingsKey {
 public:
  Win32SettingsKey(HKEY key, std::string path) : key_(key), path_(std::move(path)) {}
  ~Win32SettingsKey() override { RegCloseKey(key_); }

  bool ReadString(const std::string& name, std::string* value) override {
    const std::wstring wide_name = Utf8ToWide(name);
    for (;;) {
      DWORD type = 0;
      DWORD size = 0;
      LONG status = RegQueryValueExW(key_, wide_name.c_str(), nullptr, &type, nullptr, &size);
      if (status != ERROR_SUCCESS) return false;
      if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
      std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
      DWORD capacity = static_cast<DWORD>(text.size() * sizeof(wchar_t));
      status = RegQueryValueExW(key_, wide_name.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(&text[0]), &capacity);
      if (status == ERROR_MORE_DATA) continue;  // grew in between
      if (status != ERROR_SUCCESS) return false;
      if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
      // The stored data may or may not end in a terminator.
      text.resize(capacity / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      *value = WideToUtf8(text);
      return true;
    }
  }

  void WriteString(const std::string& name, const std::string& value) override {
    const std::wstring wide_value = Utf8ToWide(value);
    const LONG status =
        RegSetValueExW(key_, Utf8ToWide(name).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(wide_value.c_str()),
                       static_cast<DWORD>((wide_value.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) ThrowOsFailure(static_cast<DWORD>(status));
  }

  std::string Location() const override { return "HKEY_LOCAL_MACHINE\\" + path_; }

 private:
  HKEY key_;
  std::string path_;
};

}  // namespace

std::unique_ptr<SettingsKey> Win32SettingsStore::OpenMachineKey(const std::string& path) {
  const std::wstring wide_path = Utf8ToWide(path);
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    HKEY key = nullptr;
    const LONG status =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide_path.c_str(), 0, KEY_READ | KEY_WRITE | view, &key);
    if (status == ERROR_SUCCESS) return std::make_unique<Win32SettingsKey>(key, path);
    // A key that exists but refuses this user is not looked for elsewhere.
    if (status != ERROR_FILE_NOT_FOUND) return nullptr;
  }
  return nullptr;
}

SettingsStore* Win32SettingsStoreInstance() {
  static Win32SettingsStore instance;
  return &instance;
}

}  // namespace codepregen
