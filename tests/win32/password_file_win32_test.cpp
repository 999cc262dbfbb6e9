// The password file on Windows: its first line is the password, and only a
// file on a disk whose access list lets none of the groups of every user
// read it is taken.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "gtest/gtest.h"
#include "platform/password_file.h"
#include "platform/wide_text_win32.h"
#include "tests/test_support.h"

namespace codepregen::test_support {
namespace {

// Gives |path| an access list of its own (nothing inherited) that lets the
// current user do everything and, with |everyone_reads|, Everyone read.
void SetAccessList(const std::string& path, bool everyone_reads) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE user_buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user_buffer, sizeof user_buffer, &size));
  CloseHandle(token);
  PSID user = reinterpret_cast<TOKEN_USER*>(user_buffer)->User.Sid;
  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD world_size = sizeof world;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, world, &world_size));

  EXPLICIT_ACCESSW entries[2] = {};
  entries[0].grfAccessPermissions = GENERIC_ALL;
  entries[0].grfAccessMode = SET_ACCESS;
  entries[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entries[0].Trustee.ptstrName = static_cast<LPWSTR>(user);
  entries[1] = entries[0];
  entries[1].grfAccessPermissions = GENERIC_READ;
  entries[1].Trustee.ptstrName = reinterpret_cast<LPWSTR>(world);
  PACL list = nullptr;
  ASSERT_EQ(SetEntriesInAclW(everyone_reads ? 2 : 1, entries, nullptr, &list),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::wstring wide = Utf8ToWide(path);
  const DWORD status = SetNamedSecurityInfoW(
      &wide[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, list, nullptr);
  LocalFree(list);
  ASSERT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
}

using Why = PasswordFileRefused::Why;

// What reading |path| gave: the password, or the refusal's kind and text.
struct Outcome {
  std::string password;
  bool refused = false;
  Why why = Why::kUnreadable;
  std::string reason;
};

Outcome Read(const std::string& path) {
  Outcome outcome;
  try {
    ReadPasswordFile(path, &outcome.password);
  } catch (const PasswordFileRefused& refusal) {
    outcome.refused = true;
    outcome.why = refusal.Kind();
    outcome.reason = refusal.Message();
    EXPECT_EQ(refusal.Path(), path);
    EXPECT_TRUE(outcome.password.empty());
  }
  return outcome;
}

// The access list as the system reports it, in the descriptor language.
std::string ReportedAccessList(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(&wide[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "";
  }
  wchar_t* text = nullptr;
  std::string list;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    list = WideToUtf8(text);
    LocalFree(text);
  }
  LocalFree(descriptor);
  return list;
}

bool ListsEveryone(const std::string& path) {
  return ReportedAccessList(path).find(";;;WD)") != std::string::npos;
}

TEST(PasswordFileWin32Test, AFileEveryoneMayReadIsRefusedNamingTheGroup) {
  TempDir dir;
  const std::string path = dir.File("пароль.txt");
  WriteFile(path, "Pw-3c9e\r\n");
  SetAccessList(path, true);
  if (!ListsEveryone(path)) {
    GTEST_SKIP() << "the system kept its own access list for the file: "
                 << ReportedAccessList(path);
  }
  const Outcome open = Read(path);
  EXPECT_TRUE(open.refused);
  EXPECT_EQ(open.why, Why::kReadableByOthers);
  EXPECT_NE(open.reason.find("Everyone"), std::string::npos) << open.reason;
}

// Wine reports an access list made from the Unix mode of the file and keeps
// no list of its own: there a private file cannot be made from Windows code.
TEST(PasswordFileWin32Test, APrivateFileGivesItsFirstLine) {
  TempDir dir;
  const std::string path = dir.File("пароль.txt");
  WriteFile(path, "Pw-3c9e\r\nsecond line\r\n");
  SetAccessList(path, false);
  if (ListsEveryone(path)) {
    GTEST_SKIP() << "the system did not take the owner-only access list (Wine derives file "
                    "access lists from the Unix mode): "
                 << ReportedAccessList(path);
  }
  const Outcome own = Read(path);
  EXPECT_FALSE(own.refused) << own.reason;
  EXPECT_EQ(own.password, "Pw-3c9e");

  WriteFile(path, "\r\nPw-3c9e\r\n");
  SetAccessList(path, false);
  const Outcome empty = Read(path);
  EXPECT_TRUE(empty.refused);
  EXPECT_EQ(empty.why, Why::kNoPassword);
}

TEST(PasswordFileWin32Test, AFolderOrAMissingFileIsRefused) {
  TempDir dir;
  const Outcome folder = Read(dir.path().substr(0, dir.path().size() - 1));
  EXPECT_TRUE(folder.refused);
  EXPECT_EQ(folder.why, Why::kNotRegular);
  EXPECT_EQ(folder.reason, "это папка, а не обычный файл");

  const Outcome missing = Read(dir.File("missing.txt"));
  EXPECT_TRUE(missing.refused);
  EXPECT_EQ(missing.why, Why::kUnreadable);
  EXPECT_FALSE(missing.reason.empty());
}

}  // namespace
}  // namespace codepregen::test_support
