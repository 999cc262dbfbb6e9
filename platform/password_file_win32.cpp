// A password file on Windows: a file on a disk, named directly (no folder,
// no symbolic link or other reparse point), whose access list grants reading
// to none of the groups that take in every user of the machine.
#include <aclapi.h>

#include <cstring>

#include "platform/password_file.h"
#include "platform/wide_text_win32.h"

namespace codepregen {
namespace {

using Why = PasswordFileRefused::Why;

constexpr DWORD kLongestRead = PasswordFileBytes::kLongestRead;

// Rights that let a holder read the file's bytes.
constexpr DWORD kReadRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED;

struct EveryoneGroup {
  WELL_KNOWN_SID_TYPE type;
  const char* name;
};
// Groups whose members are every user of the machine (or anyone at all).
const EveryoneGroup kEveryoneGroups[] = {
    {WinWorldSid, "Everyone"},
    {WinAuthenticatedUserSid, "Authenticated Users"},
    {WinBuiltinUsersSid, "Users"},
    {WinBuiltinGuestsSid, "Guests"},
    {WinAnonymousSid, "ANONYMOUS LOGON"},
    {WinInteractiveSid, "INTERACTIVE"},
};

bool IsSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof known;
  if (!CreateWellKnownSid(type, nullptr, known, &size)) return false;
  return EqualSid(sid, known) != 0;
}

// The first group of everyone that the access list lets read; null when
// none. An absent list lets everyone do everything.
const char* GroupThatMayRead(PACL dacl) {
  if (dacl == nullptr) return "Everyone";
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) continue;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
      continue;
    }
    const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kReadRights) == 0) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    for (const EveryoneGroup& group : kEveryoneGroups) {
      if (IsSid(sid, group.type)) return group.name;
    }
  }
  return nullptr;
}

}  // namespace

void ReadPasswordFile(const std::string& path, std::string* password) {
  password->clear();
  const std::wstring wide = Utf8ToWide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    throw PasswordFileRefused(path, Why::kUnreadable, SystemErrorMessage(GetLastError()));
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    throw PasswordFileRefused(path, Why::kNotRegular, "это папка, а не обычный файл");
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    throw PasswordFileRefused(path, Why::kNotRegular,
                              "это символическая ссылка (точка повторной обработки), а не "
                              "обычный файл");
  }
  // Not through a reparse point put there since the look: the handle is of
  // the name itself, and what it is is asked of the handle.
  UniqueHandle file(CreateFileW(wide.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) {
    throw PasswordFileRefused(path, Why::kUnreadable, SystemErrorMessage(GetLastError()));
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.Get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    throw PasswordFileRefused(path, Why::kNotRegular, "это не обычный файл на диске");
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetSecurityInfo(file.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, &dacl, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) {
    throw PasswordFileRefused(path, Why::kUnreadable,
                              "не удалось прочитать права файла: " + SystemErrorMessage(status));
  }
  const char* group = GroupThatMayRead(dacl);
  LocalFree(descriptor);
  if (group != nullptr) {
    throw PasswordFileRefused(
        path, Why::kReadableByOthers,
        std::string("права позволяют читать его не только владельцу: чтение разрешено группе ") +
            group);
  }
  PasswordFileBytes buffer;
  DWORD got = 0;
  while (got < kLongestRead) {
    DWORD n = 0;
    if (!ReadFile(file.Get(), buffer.data() + got, kLongestRead - got, &n, nullptr)) {
      throw PasswordFileRefused(path, Why::kUnreadable, SystemErrorMessage(GetLastError()));
    }
    if (n == 0) break;
    const bool line_ended = std::memchr(buffer.data() + got, '\n', n) != nullptr;
    got += n;
    if (line_ended) break;
  }
  buffer.TakeFirstLine(path, got, password);
}

std::string OwnerOnlyCommand(const std::string& shown_path) {
  return "icacls \"" + shown_path + "\" /inheritance:r /grant:r \"%USERNAME%:R\"";
}

}  // namespace codepregen
