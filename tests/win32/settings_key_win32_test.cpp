// The settings key in the real registry, under a key of the test's own so
// that the system's key is left alone.
#include <windows.h>

#include <cwchar>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "platform/failure.h"
#include "platform/platform.h"

namespace codepregen::test_support {
namespace {

// The view the generator and the administration side share.
const REGSAM kView = KEY_WOW64_32KEY;

// Each test works on a key named after the process id, so test processes running at once do not
// share one. The fixture's own handle reaches that key through the plain registry calls, which
// lets a test prepare or inspect values independently of the store it checks.
class Win32SettingsKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = "Software\\KALDOR\\CodePreGenTest" + std::to_string(GetCurrentProcessId());
    // Copying char by char widens correctly only because the path is plain ASCII.
    wpath_.assign(path_.begin(), path_.end());
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, wpath_.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | kView, nullptr, &raw_, nullptr));
  }
  void TearDown() override {
    RegCloseKey(raw_);
    // The delete must name the view the key was created in. It removes this one key and would fail
    // if the key had subkeys.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, wpath_.c_str(), kView, 0);
  }
  // The size is in bytes and the data is stored exactly as given, so the caller decides whether a
  // string's terminator goes in. A failed assertion here leaves only this helper, not the calling
  // test.
  void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(raw_, name, 0, type, static_cast<const BYTE*>(data), size));
  }
  std::wstring GetRawString(const wchar_t* name) {
    wchar_t buffer[512] = {};
    // One wchar_t of the zeroed buffer is held back from the query, so the text ends in a zero
    // even if the stored value has no terminator.
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExW(raw_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    return buffer;
  }

  SettingsStore& store() { return *SystemPlatform().settings; }
  std::string path_;
  std::wstring wpath_;
  HKEY raw_ = nullptr;
};

TEST_F(Win32SettingsKeyTest, ReadsTheDatabasePathAsUtf8) {
  const std::wstring gdb = L"сервер:C:\\Базы\\kaldor.gdb";
  SetRaw(L"GDB", REG_SZ, gdb.c_str(), static_cast<DWORD>((gdb.size() + 1) * sizeof(wchar_t)));
  std::unique_ptr<SettingsKey> key = store().OpenMachineKey(path_);
  ASSERT_NE(nullptr, key);
  std::string value;
  ASSERT_TRUE(key->ReadString("GDB", &value));
  EXPECT_EQ("сервер:C:\\Базы\\kaldor.gdb", value);
  // Failure messages name the key the way the registry editor shows it.
  EXPECT_EQ("HKEY_LOCAL_MACHINE\\" + path_, key->Location());
}

TEST_F(Win32SettingsKeyTest, ReadsAValueStoredWithoutItsTerminator) {
  const wchar_t gdb[] = L"db:x.gdb";
  // Eight characters, 16 bytes: the array's ninth element, the terminator, is left out of the
  // registry.
  SetRaw(L"GDB", REG_SZ, gdb, 8 * sizeof(wchar_t));
  std::string value;
  ASSERT_TRUE(store().OpenMachineKey(path_)->ReadString("GDB", &value));
  EXPECT_EQ("db:x.gdb", value);
}

TEST_F(Win32SettingsKeyTest, MissingOrNonTextValuesAreNotRead) {
  const DWORD number = 7;
  SetRaw(L"Number", REG_DWORD, &number, sizeof number);
  std::unique_ptr<SettingsKey> key = store().OpenMachineKey(path_);
  ASSERT_NE(nullptr, key);
  // A preset value shows that a failed read leaves the output string alone.
  std::string value = "untouched";
  EXPECT_FALSE(key->ReadString("GDB", &value));
  EXPECT_FALSE(key->ReadString("Number", &value));
  EXPECT_EQ("untouched", value);
}

TEST_F(Win32SettingsKeyTest, WritesTheProgramDirectoryAsAString) {
  // The key object is a temporary, gone at the end of the statement, so both reads below see what
  // was stored and not something it held.
  store().OpenMachineKey(path_)->WriteString("CodeGen", "C:\\Генератор\\");
  EXPECT_EQ(L"C:\\Генератор\\", GetRawString(L"CodeGen"));
  std::string value;
  ASSERT_TRUE(store().OpenMachineKey(path_)->ReadString("CodeGen", &value));
  EXPECT_EQ("C:\\Генератор\\", value);
}

// With keys in both views the 32-bit one, where the system's 32-bit
// programs keep it, wins; a key of the 64-bit view alone is still found.
TEST_F(Win32SettingsKeyTest, The32BitViewComesFirstThenThe64BitView) {
  auto set_in_64bit_view = [](const std::wstring& path, const wchar_t* gdb) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key, L"GDB", 0, REG_SZ, reinterpret_cast<const BYTE*>(gdb),
                             static_cast<DWORD>((wcslen(gdb) + 1) * 2)));
    RegCloseKey(key);
  };
  const wchar_t gdb32[] = L"from the 32-bit view";
  SetRaw(L"GDB", REG_SZ, gdb32, sizeof gdb32);
  // The same path under Software names a separate key in each view, so both values exist at once.
  set_in_64bit_view(wpath_, L"from the 64-bit view");
  std::string value;
  ASSERT_TRUE(store().OpenMachineKey(path_)->ReadString("GDB", &value));
  EXPECT_EQ("from the 32-bit view", value);

  // A sibling of the fixture's key, created in the 64-bit view alone, so a lookup in the 32-bit
  // view finds nothing.
  const std::string only64 = path_ + "Only64";
  const std::wstring wonly64(only64.begin(), only64.end());
  set_in_64bit_view(wonly64, L"only in the 64-bit view");
  std::unique_ptr<SettingsKey> key = store().OpenMachineKey(only64);
  ASSERT_NE(nullptr, key);
  ASSERT_TRUE(key->ReadString("GDB", &value));
  EXPECT_EQ("only in the 64-bit view", value);
  key.reset();

  // TearDown deletes only from the 32-bit view, so both keys made in the 64-bit view are removed
  // here.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, wonly64.c_str(), KEY_WOW64_64KEY, 0);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, wpath_.c_str(), KEY_WOW64_64KEY, 0);
}

TEST_F(Win32SettingsKeyTest, AMissingKeyIsNotCreated) {
  // The parent exists, so only the last part of the path is missing.
  const std::string missing = path_ + "\\Missing";
  EXPECT_EQ(nullptr, store().OpenMachineKey(missing));
  HKEY probe = nullptr;
  const std::wstring wmissing(missing.begin(), missing.end());
  // The plain open creates nothing itself, so this error shows that the lookup above left no key
  // behind in this view.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, wmissing.c_str(), 0, KEY_READ | kView, &probe));
}

}  // namespace
}  // namespace codepregen::test_support
