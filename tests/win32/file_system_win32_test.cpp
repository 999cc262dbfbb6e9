// Files as the code list file uses them: sharing while reading and while
// appending, creation, size, appending, truncation and the read-only view.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "platform/failure.h"
#include "platform/platform.h"
#include "platform/wide_text_win32.h"
#include "tests/test_support.h"
#include "tests/win32/win32_test_support.h"

namespace codepregen::test_support {
namespace {

// Opens the file as another program would, with the given access and sharing.
bool OthersCanOpen(const std::string& path, DWORD access, DWORD sharing) {
  HANDLE handle = CreateFileW(Utf8ToWide(path).c_str(), access, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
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

// The descriptor of an open file's DACL as SDDL ("D:" and its entries).
std::wstring DaclText(HANDLE handle) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor));
  wchar_t* text = nullptr;
  EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
  std::wstring result = text != nullptr ? text : L"";
  LocalFree(text);
  LocalFree(descriptor);
  return result;
}

std::wstring DaclText(const std::string& path) {
  HANDLE handle =
      CreateFileW(Utf8ToWide(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, handle) << path;
  if (handle == INVALID_HANDLE_VALUE) return L"";
  std::wstring text = DaclText(handle);
  CloseHandle(handle);
  return text;
}

std::string Narrow(const std::wstring& text) { return WideToUtf8(text); }

// The administrator's choice for the program's folder: the operators' group
// (Power Users stands in for it) may modify what is in it, the system and
// the administrators have full control, and nobody else (Users included)
// anything; the entries pass on to new files.
const wchar_t kOperatorsFolder[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;PU)";

TEST_F(Win32FileSystemTest, ANewFileTakesTheAccessItsFolderPassesOn) {
  const std::string folder = dir_.File("operators");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      kOperatorsFolder, SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(folder).c_str(), &attributes));
  LocalFree(descriptor);

  const std::string path = folder + "\\Codes8.lst";
  files().OpenForAppending(path);
  // A file the folder's defaults make, for comparison.
  const std::string plain = folder + "\\plain.txt";
  HANDLE handle = CreateFileW(Utf8ToWide(plain).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  CloseHandle(handle);

  const std::wstring dacl = DaclText(path);
  EXPECT_EQ(Narrow(DaclText(plain)), Narrow(dacl));
  // No protected list of its own ("D:P"), which would cut the folder's
  // entries off.
  EXPECT_NE(0u, dacl.rfind(L"D:P", 0)) << Narrow(dacl);
  const std::wstring folder_dacl = DaclText(folder);
  if (folder_dacl.find(L";PU)") != std::wstring::npos) {
    // The system keeps the folder's list: the file carries its entries,
    // marked inherited, and nothing for Users.
    EXPECT_NE(std::wstring::npos, dacl.find(L"(A;ID;0x1301bf;;;PU)")) << Narrow(dacl);
    EXPECT_EQ(std::wstring::npos, dacl.find(L";BU)")) << Narrow(dacl);
  } else {
    // Wine keeps no access lists: it derives them from the Unix mode.
    std::printf(
        "note: this system did not keep the folder's access list (%s); the inherited "
        "entries were not read back\n",
        Narrow(folder_dacl).c_str());
  }
}

// A path as the Linux side sees it under Wine; empty elsewhere.
std::string UnixPath(const std::string& path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (to_unix == nullptr) return "";
  char* unix_path = to_unix(Utf8ToWide(path).c_str());
  if (unix_path == nullptr) return "";
  std::string result = unix_path;
  HeapFree(GetProcessHeap(), 0, unix_path);
  return result;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Makes |link| a symbolic link to |target| the Windows way; where that
// makes nothing (Wine's CreateSymbolicLinkW is a stub) and |unix_fallback|
// is set, with the Linux side's ln, whose links to folders Wine shows as
// reparse points. Returns false when no link could be made.
bool MakeLink(const std::string& link, const std::string& target, bool folder, bool unix_fallback) {
  const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // unprivileged
  CreateSymbolicLinkW(Utf8ToWide(link).c_str(), Utf8ToWide(target).c_str(), flags);
  if (Exists(link) || !unix_fallback) return Exists(link);
  const std::string unix_link = UnixPath(link), unix_target = UnixPath(target);
  if (unix_link.empty() ||
      GetFileAttributesW(BuildPath("/bin/ln").c_str()) == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  RunningChild ln(WideToUtf8(BuildPath("/bin/ln")), {"-s", unix_target, unix_link});
  ln.Finish();
  return Exists(link);
}

// What stands in the code list file's place when another operator planted
// it: every way the program opens the file refuses it, naming the file and
// what it is, and writes nothing anywhere.
TEST_F(Win32FileSystemTest, AnythingButAPlainFileIsRefused) {
  const std::string target_file = dir_.File("target.txt");
  const std::string target_folder = dir_.File("target");
  WriteFile(target_file, "untouched");
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(target_folder).c_str(), nullptr));
  const char kLink[] = "это символическая ссылка или точка повторной обработки, а не обычный файл";
  const struct {
    const char* what;
    std::string name;
    const char* refusal;
  } cases[] = {
      {"a folder", "Codes5.lst", "это папка, а не обычный файл"},
      {"a link to a folder", "Codes6.lst", kLink},
      {"a link to a file", "Codes7.lst", kLink},
      {"a link to nothing", "Codes8.lst", kLink},
      {"a device", "NUL", "это устройство или канал, а не обычный файл"},
      {"a second name of a file elsewhere", "Codes9.lst",
       "у файла 2 имени (жёсткие ссылки): коды могли бы уйти под другим именем за пределы "
       "папки"},
  };
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(dir_.File(cases[0].name)).c_str(), nullptr));
  const bool folder_link = MakeLink(dir_.File(cases[1].name), target_folder, true, true);
  // Wine follows Linux links to files and to nothing, so those two rows
  // need a system that makes Windows links.
  const bool file_link = MakeLink(dir_.File(cases[2].name), target_file, false, false);
  const bool dangling_link = MakeLink(dir_.File(cases[3].name), dir_.File("none"), false, false);
  const bool hard_link = CreateHardLinkW(Utf8ToWide(dir_.File(cases[5].name)).c_str(),
                                         Utf8ToWide(target_file).c_str(), nullptr) != 0;
  const bool made[] = {true, folder_link, file_link, dangling_link, true, hard_link};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const auto& c = cases[i];
    if (!made[i]) {
      std::printf("note: %s was not tried: this system made no such link\n", c.what);
      continue;
    }
    const std::string path = dir_.File(c.name);
    const std::string expected = "Не удалось открыть файл кодов " + path + ": " + c.refusal;
    for (int open = 0; open < 3; ++open) {
      try {
        if (open == 0) files().OpenForReading(path);
        if (open == 1) files().OpenExistingForReading(path);
        if (open == 2) files().OpenForAppending(path);
        ADD_FAILURE() << c.what << " was opened (way " << open << ")";
      } catch (const OsFailure& failure) {
        EXPECT_EQ(expected, failure.Message()) << c.what << ", way " << open;
      }
    }
  }
  EXPECT_EQ("untouched", ReadFile(target_file));
  EXPECT_FALSE(Exists(dir_.File("none")));
  if (folder_link) {
    // Wine cannot remove a Linux link to a folder, and the temporary
    // folder's cleanup would descend into it.
    RemoveDirectoryW(Utf8ToWide(dir_.File(cases[1].name)).c_str());
    const std::string unix_link = UnixPath(dir_.File(cases[1].name));
    if (Exists(dir_.File(cases[1].name)) && !unix_link.empty()) {
      RunningChild rm(WideToUtf8(BuildPath("/bin/rm")), {unix_link});
      rm.Finish();
    }
    EXPECT_FALSE(Exists(dir_.File(cases[1].name)));
  }
}

}  // namespace
}  // namespace codepregen::test_support
