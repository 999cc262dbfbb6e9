// Helpers shared by the Win32 services: the program speaks UTF-8, the system
// speaks UTF-16, and a refusal becomes an OsFailure with the system's text.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace codepregen {

// Invalid sequences become U+FFFD rather than failing: these texts are shown
// to people, and a partly readable message beats none.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text, size_t length);

// The system's message for |error| (GetLastError() or a registry status), in
// UTF-8, without the trailing line break; a generic text when the system has
// none.
std::string SystemErrorMessage(DWORD error);

// Writes UTF-8 |text| to a standard handle: as UTF-16 through WriteConsoleW
// when the handle is a console (whose code page may not be UTF-8), as the
// bytes themselves when it is a pipe or a file. Returns false when the
// handle is missing or refuses.
bool WriteToStandardHandle(HANDLE handle, const std::string& text);

// Throws OsFailure with the system's message for |error|.
[[noreturn]] void ThrowOsFailure(DWORD error);
[[noreturn]] inline void ThrowLastError() { ThrowOsFailure(GetLastError()); }

// Closes a kernel handle when it goes out of scope.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  // Gives up ownership without closing.
  HANDLE Release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void Reset() {
    if (Valid()) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace codepregen
