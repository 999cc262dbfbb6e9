// Files as the code list file uses them: sharing while reading and while
// appending, creation, size, appending, truncation and the read-only view.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "platform/failure.h"
#include "platform/platform.h"
#include "platform/wide_text_win32.h"
#include "tests/test_support.h"
#include "tests/win32/win32_test_support.h"

namespace codepregen::testing {
namespace {

// Opens the file as another program would, with the given access and sharing.
bool OthersCanOpen(const std::string& path, DWORD access, DWORD sharing) {
  HANDLE handle = CreateFileW(Utf8ToWide(path).c_str(), access, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char buffer[256];
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
  CloseHandle(token);
  wchar_t* text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

class Win32FileSystemTest : public ::testing::Test {
 protected:
  FileSystem& files() { return *SystemPlatform().files; }
  TempDir dir_;
  // A Cyrillic name: the path must survive the UTF-8 interface.
  std::string path_ = dir_.File("Коды8.lst");
};

TEST_F(Win32FileSystemTest, OpeningForReadingCreatesAnEmptyFile) {
  {
    std::unique_ptr<File> file = files().OpenForReading(path_);
    EXPECT_EQ(0u, file->Size());
  }
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Utf8ToWide(path_).c_str()));
  EXPECT_EQ("", ReadFile(path_));
}

TEST_F(Win32FileSystemTest, AReaderSharesTheFileWithNobody) {
  std::unique_ptr<File> reader = files().OpenForReading(path_);
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  EXPECT_FALSE(OthersCanOpen(path_, GENERIC_READ, all));
  EXPECT_FALSE(OthersCanOpen(path_, GENERIC_WRITE, all));
  EXPECT_THROW(files().OpenForReading(path_), OsFailure);
  EXPECT_THROW(files().OpenForAppending(path_), OsFailure);
  reader.reset();
  EXPECT_TRUE(OthersCanOpen(path_, GENERIC_READ, all));
}

TEST_F(Win32FileSystemTest, AnAppenderLetsOthersReadButNotWrite) {
  std::unique_ptr<File> appender = files().OpenForAppending(path_);
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  EXPECT_TRUE(OthersCanOpen(path_, GENERIC_READ, all));
  EXPECT_FALSE(OthersCanOpen(path_, GENERIC_WRITE, all));
  // The reader of the code list file shares nothing, so it waits its turn
  // (under the lock) rather than reading a record half-written.
  EXPECT_THROW(files().OpenForReading(path_), OsFailure);
  EXPECT_THROW(files().OpenForAppending(path_), OsFailure);
}

TEST_F(Win32FileSystemTest, AppendsAfterWhatIsThereAndReportsTheSize) {
  {
    std::unique_ptr<File> file = files().OpenForAppending(path_);
    file->SeekToEnd();
    file->Write("12345678\0", 9);
  }
  {
    std::unique_ptr<File> file = files().OpenForAppending(path_);
    EXPECT_EQ(9u, file->Size());
    file->SeekToEnd();
    file->Write("87654321\0", 9);
    EXPECT_EQ(18u, file->Size());
  }
  EXPECT_EQ(std::string("12345678\0"
                        "87654321\0",
                        18),
            ReadFile(path_));
}

TEST_F(Win32FileSystemTest, TruncateCutsButNeverGrows) {
  std::unique_ptr<File> file = files().OpenForAppending(path_);
  file->Write("1234567890", 10);
  file->Truncate(20);
  EXPECT_EQ(10u, file->Size());
  file->Truncate(4);
  EXPECT_EQ(4u, file->Size());
  file->Write("ab", 2);  // the position is the new end
  file.reset();
  EXPECT_EQ("1234ab", ReadFile(path_));
}

TEST_F(Win32FileSystemTest, ReadingShowsTheWholeFileAndLeavesNoHandleBehind) {
  std::string records;
  for (int i = 0; i < 1000; ++i) {
    char record[9];
    snprintf(record, sizeof record, "%08d", i * 7919);
    records.append(record, 9);  // eight digits and the zero byte
  }
  {
    std::unique_ptr<File> file = files().OpenForAppending(path_);
    file->Write(records.data(), records.size());
  }
  std::unique_ptr<File> file = files().OpenForReading(path_);
  // Asked for more than there is: the count says where the file ends.
  std::string read(records.size() + 100, '\xff');
  ASSERT_EQ(records.size(), file->ReadAt(0, read.data(), read.size()));
  EXPECT_EQ(records, read.substr(0, records.size()));
  ASSERT_EQ(9u, file->ReadAt(9 * 999, read.data(), 100));
  EXPECT_EQ(records.substr(9 * 999), read.substr(0, 9));
  // Only the reader's handle keeps the file: closing it frees the file for
  // everyone.
  file.reset();
  EXPECT_TRUE(DeleteFileW(Utf8ToWide(path_).c_str()));
}

TEST_F(Win32FileSystemTest, RefusalsCarryTheSystemsMessage) {
  const std::string missing_dir = dir_.File("нет\\Codes8.lst");
  try {
    files().OpenForReading(missing_dir);
    FAIL() << "a file in a missing folder was opened";
  } catch (const OsFailure& failure) {
    const std::string message = failure.what();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(std::string::npos, message.find("System error")) << "no system text: " << message;
    EXPECT_NE('\n', message.back());
  }
}

TEST_F(Win32FileSystemTest, ANewFileGrantsOtherUsersNothing) {
  files().OpenForAppending(path_);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(
      static_cast<DWORD>(ERROR_SUCCESS),
      GetNamedSecurityInfoW(Utf8ToWide(path_).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &dacl, nullptr, &descriptor));
  ASSERT_NE(nullptr, dacl);
  // Only this account, the system and the administrators may use it (a
  // file made with default security grants Everyone, S-1-1-0, reading).
  // Wine keeps no DACL of its own but shows the one the Unix mode implies.
  const std::set<std::wstring> permitted = {CurrentUserSid(), L"S-1-5-18", L"S-1-5-32-544"};
  std::set<std::wstring> allowed;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      continue;
    }
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text));
    allowed.insert(text);
    LocalFree(text);
  }
  EXPECT_EQ(1u, allowed.count(CurrentUserSid()));
  for (const std::wstring& sid : allowed) {
    EXPECT_EQ(1u, permitted.count(sid))
        << std::string(sid.begin(), sid.end()) << " may use the file";
  }
  LocalFree(descriptor);
}

}  // namespace
}  // namespace codepregen::testing
