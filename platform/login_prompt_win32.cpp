// The database login on Windows. As the client's own convention has it,
// ISC_USER and ISC_PASSWORD, when set, answer without asking. Otherwise the
// console asks (CONIN$/CONOUT$, so redirected standard streams do not
// matter), with the password unechoed; without a console the configured
// user name and an empty password are used, and the server decides.
#include <memory>
#include <string>

#include "platform/login_prompt.h"
#include "platform/wide_text_win32.h"

namespace codepregen {
namespace {

bool GetEnvironment(const wchar_t* name, std::string* value) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return false;
  std::wstring text(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, &text[0], size);
  text.resize(length);
  *value = WideToUtf8(text);
  return true;
}

// The console's input mode while the password is typed, so that an
// interrupt (Ctrl+C, closing the window) gives the operator back echo.
HANDLE g_echo_input = nullptr;
DWORD g_echo_mode = 0;

BOOL WINAPI RestoreEcho(DWORD) {
  if (g_echo_input != nullptr) SetConsoleMode(g_echo_input, g_echo_mode);
  return FALSE;  // the usual handling goes on
}

class EchoOff {
 public:
  explicit EchoOff(HANDLE input) : input_(input) {
    if (!GetConsoleMode(input_, &saved_)) return;
    g_echo_input = input_;
    g_echo_mode = saved_;
    SetConsoleCtrlHandler(RestoreEcho, TRUE);
    active_ = SetConsoleMode(input_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  }
  ~EchoOff() {
    if (active_) SetConsoleMode(input_, saved_);
    SetConsoleCtrlHandler(RestoreEcho, FALSE);
    g_echo_input = nullptr;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool active_ = false;
};

void Show(HANDLE output, const std::string& text) {
  const std::wstring wide = Utf8ToWide(text);
  DWORD written = 0;
  WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

// One line typed at the console, without its line break. False at the end
// of input (Ctrl+Z) or when the console cannot be read.
bool ReadLineFromConsole(HANDLE input, std::string* line) {
  std::wstring text;
  wchar_t buffer[256];
  for (;;) {
    DWORD read = 0;
    if (!ReadConsoleW(input, buffer, 256, &read, nullptr) || read == 0) {
      return false;
    }
    text.append(buffer, read);
    if (text.back() == L'\n') break;
  }
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
    text.pop_back();
  }
  if (!text.empty() && text[0] == 0x1A) return false;  // Ctrl+Z
  *line = WideToUtf8(text);
  return true;
}

class Win32LoginPrompt final : public LoginPrompt {
 public:
  bool Ask(const std::string& caption, const std::string& database, std::string* user,
           std::string* password) override {
    std::string env_user, env_password;
    const bool has_user = GetEnvironment(L"ISC_USER", &env_user);
    const bool has_password = GetEnvironment(L"ISC_PASSWORD", &env_password);
    if (has_user || has_password) {
      if (!env_user.empty()) *user = env_user;
      *password = env_password;
      return true;
    }
    UniqueHandle input(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
    UniqueHandle output(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    DWORD mode = 0;
    if (!input.Valid() || !output.Valid() || !GetConsoleMode(input.Get(), &mode)) {
      password->clear();
      return true;
    }
    Show(output.Get(), caption + "\r\nDatabase: " + database + "\r\nUser name [" + *user + "]: ");
    std::string entered;
    if (!ReadLineFromConsole(input.Get(), &entered)) {
      Show(output.Get(), "\r\n");
      return false;
    }
    if (!entered.empty()) *user = entered;
    bool answered;
    {
      // Echo goes off before the prompt shows, so nothing typed after it
      // can appear on the screen.
      EchoOff quiet(input.Get());
      Show(output.Get(), "Password: ");
      answered = ReadLineFromConsole(input.Get(), password);
    }
    Show(output.Get(), "\r\n");
    if (!answered) password->clear();
    return answered;
  }
};

}  // namespace

std::unique_ptr<LoginPrompt> MakeSystemLoginPrompt() {
  return std::make_unique<Win32LoginPrompt>();
}

}  // namespace codepregen
