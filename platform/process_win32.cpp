#include "platform/services_win32.h"
#include "platform/wide_text_win32.h"

namespace codepregen {
namespace {

class Win32Process final : public Process {
 public:
  bool LowerThreadPriority() override;
  std::string ProgramPath() override;
  std::string ProgramDirectory() override;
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

Process* Win32ProcessInstance() {
  static Win32Process instance;
  return &instance;
}

}  // namespace codepregen
