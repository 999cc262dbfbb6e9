// The database login on Windows. A password file (CODEPREGEN_PASSWORD_FILE)
// gives the password; as the client's own convention has it, ISC_USER and
// ISC_PASSWORD, when set, answer without asking. Otherwise the console asks
// (CONIN$/CONOUT$, so redirected standard streams do not matter), with the
// password unechoed; without a console the configured user name and an
// empty password are used, and the server decides.
#include <memory>
#include <string>

#include "platform/login_prompt.h"
#include "platform/password_file.h"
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

// The console the login is asked on; not Valid() when the process has none.
struct LoginConsole {
  LoginConsole()
      : input(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)),
        output(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr)) {}
  bool Valid() const {
    DWORD mode = 0;
    return input.Valid() && output.Valid() && GetConsoleMode(input.Get(), &mode);
  }
  UniqueHandle input;
  UniqueHandle output;
};

// The prompt's first lines and the user name; false at the end of input.
bool AskUserName(const LoginConsole& console, const std::string& caption,
                 const std::string& database, std::string* user) {
  Show(console.output.Get(),
       caption + "\r\nDatabase: " + database + "\r\nUser name [" + *user + "]: ");
  std::string entered;
  if (!ReadLineFromConsole(console.input.Get(), &entered)) {
    Show(console.output.Get(), "\r\n");
    return false;
  }
  if (!entered.empty()) *user = entered;
  return true;
}

class Win32LoginPrompt final : public LoginPrompt {
 public:
  bool Ask(const std::string& caption, const std::string& database, std::string* user,
           std::string* password, LoginOrigin* origin) override {
    *origin = LoginOrigin();
    std::string env_user, env_password, env_file;
    const bool has_user = GetEnvironment(L"ISC_USER", &env_user);
    const bool has_password = GetEnvironment(L"ISC_PASSWORD", &env_password);
    if (GetEnvironment(L"CODEPREGEN_PASSWORD_FILE", &env_file) && !env_file.empty()) {
      // Read before anything is asked: a file that cannot be used ends the
      // login before the operator types a word.
      ReadPasswordFile(env_file, password);
      origin->password_file = env_file;
      if (has_user) {
        if (!env_user.empty()) *user = env_user;
        return true;
      }
      LoginConsole console;
      if (!console.Valid()) {
        origin->no_terminal = true;
        return true;
      }
      if (AskUserName(console, caption, database, user)) return true;
      WipeSecret(password);
      return false;
    }
    if (has_user || has_password) {
      if (!env_user.empty()) *user = env_user;
      *password = env_password;
      return true;
    }
    LoginConsole console;
    if (!console.Valid()) {
      password->clear();
      origin->no_terminal = true;
      return true;
    }
    if (!AskUserName(console, caption, database, user)) return false;
    bool answered;
    {
      // Echo goes off before the prompt shows, so nothing typed after it
      // can appear on the screen.
      EchoOff quiet(console.input.Get());
      Show(console.output.Get(), "Password: ");
      answered = ReadLineFromConsole(console.input.Get(), password);
    }
    Show(console.output.Get(), "\r\n");
    if (!answered) password->clear();
    return answered;
  }
};

}  // namespace

std::unique_ptr<LoginPrompt> MakeSystemLoginPrompt() {
  return std::make_unique<Win32LoginPrompt>();
}

}  // namespace codepregen
