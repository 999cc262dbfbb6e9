/*
 * Tells the program about itself on Windows and lowers the priority of the calling thread. The
 * path lookup feeds the folder lookup, which feeds the folder comparison, so a failure to get the
 * path throws out of all three. The object keeps no state.
 */
#include "platform/services_win32.h"
#include "platform/wide_text_win32.h"

namespace codepregen {
namespace {

class Win32Process final : public Process {
 public:
  bool LowerThreadPriority() override;
  std::string ProgramPath() override;
  std::string ProgramDirectory() override;
  bool IsProgramDirectory(const std::string& folder) override;
  std::string UserName() override;
};

}  // namespace

bool Win32Process::LowerThreadPriority() {
  const int current = GetThreadPriority(GetCurrentThread());
  if (current == THREAD_PRIORITY_ERROR_RETURN) return false;
  // A thread started lower (idle) keeps its priority.
  if (current <= THREAD_PRIORITY_LOWEST) return true;
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST) != 0;
}

std::string Win32Process::ProgramPath() {
  // GetModuleFileNameW truncates silently when the buffer is too small, so
  // grow it until the whole path fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) ThrowLastError();
    // A truncated path returns the full buffer size, so only a smaller length proves a fit: with
    // 260 characters, 259 is accepted and 260 retries with 520.
    if (length < path.size()) {
      path.resize(length);
      return WideToUtf8(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string Win32Process::ProgramDirectory() {
  const std::string path = ProgramPath();
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

bool Win32Process::IsProgramDirectory(const std::string& folder) {
  // The same folder is the same file index on the same volume, whatever
  // path, letter case or link leads there.
  const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE handle = CreateFileW(Utf8ToWide(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(handle, info) != 0;
    CloseHandle(handle);
    return known;
  };
  BY_HANDLE_FILE_INFORMATION named, own;
  // An empty name, or a folder that cannot be opened, counts as a different one.
  return !folder.empty() && identity(folder, &named) && identity(ProgramDirectory(), &own) &&
         named.dwVolumeSerialNumber == own.dwVolumeSerialNumber &&
         named.nFileIndexHigh == own.nFileIndexHigh && named.nFileIndexLow == own.nFileIndexLow;
}

std::string Win32Process::UserName() {
  wchar_t name[257];
  DWORD size = 257;
  if (!GetUserNameW(name, &size) || size == 0) return "?";
  // On success size counts the terminator: alice gives 6, and 5 characters are kept.
  return WideToUtf8(std::wstring(name, size - 1));
}

Process* Win32ProcessInstance() {
  static Win32Process instance;
  return &instance;
}

}  // namespace codepregen
