// The operator console on Windows. Lines end in CR LF, as every console
// program there writes them.
#include "platform/services_win32.h"

#include "platform/wide_text_win32.h"

namespace codepregen {
namespace {

class Win32Console final : public Console {
 public:
  void WriteLine(const std::string& line) override;
  bool ReadLine(std::string* line) override;
  void SetTitle(const std::string& title) override;
};

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// A console delivers typed text as UTF-16 whatever its code page.
bool ReadConsoleLine(HANDLE input, std::string* line) {
  std::wstring text;
  wchar_t buffer[256];
  for (;;) {
    DWORD read = 0;
    if (!ReadConsoleW(input, buffer, 256, &read, nullptr) || read == 0) {
      if (text.empty()) return false;
      break;
    }
    text.append(buffer, read);
    if (text.back() == L'\n') break;
  }
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
    text.pop_back();
  }
  *line = WideToUtf8(text);
  return true;
}

// A pipe or a file delivers bytes, taken as UTF-8. One byte at a time, so
// nothing after the line is consumed; only one line is ever read.
bool ReadByteLine(HANDLE input, std::string* line) {
  std::string text;
  bool any = false;
  for (;;) {
    char byte = 0;
    DWORD read = 0;
    if (!ReadFile(input, &byte, 1, &read, nullptr) || read == 0) break;
    any = true;
    if (byte == '\n') break;
    text.push_back(byte);
  }
  if (!any) return false;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  *line = text;
  return true;
}

}  // namespace

void Win32Console::WriteLine(const std::string& line) {
  // Output that nobody receives is not the program's failure: it has
  // nowhere else to report it either.
  WriteToStandardHandle(GetStdHandle(STD_OUTPUT_HANDLE), line + "\r\n");
}

bool ReadStandardInputLine(std::string* line) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
  if (IsConsole(input)) return ReadConsoleLine(input, line);
  return ReadByteLine(input, line);
}

bool StandardInputIsConsole() { return IsConsole(GetStdHandle(STD_INPUT_HANDLE)); }

bool TypedInputEndsErrorLine() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  return IsConsole(GetStdHandle(STD_ERROR_HANDLE)) && IsConsole(input) &&
         GetConsoleMode(input, &mode) && (mode & ENABLE_ECHO_INPUT) != 0;
}

bool Win32Console::ReadLine(std::string* line) { return ReadStandardInputLine(line); }

void Win32Console::SetTitle(const std::string& title) {
  // Fails when the process has no console window; the title is cosmetic.
  SetConsoleTitleW(Utf8ToWide(title).c_str());
}

Console* Win32ConsoleInstance() {
  static Win32Console instance;
  return &instance;
}

}  // namespace codepregen
