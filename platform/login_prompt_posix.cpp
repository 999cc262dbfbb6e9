#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/login_prompt.h"
#include "platform/password_file.h"

namespace codepregen {
namespace {

void WriteText(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // a prompt that cannot be shown still reads input
    done += static_cast<size_t>(put);
  }
}

// Reads one line without its line break. False at end of input.
bool ReadTerminalLine(int fd, std::string* line) {
  line->clear();
  bool got_any = false;
  for (;;) {
    char c;
    // One byte per read, so nothing after the line break is taken from the next question's input.
    ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // Input that ends or fails after some bytes still counts as a line; an empty line returns true
    // with empty text.
    if (got <= 0) return got_any;
    got_any = true;
    if (c == '\n') return true;
    if (c != '\r') line->push_back(c);
  }
}

// While the password is typed the terminal does not echo. An interrupt at
// that moment must not leave the operator's terminal silent, so the usual
// terminating signals restore it before they take effect.
struct EchoRestore {
  int fd = -1;
  struct termios saved {};
};
EchoRestore g_echo_restore;
const int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The signal is blocked while its handler runs, so the raised one stays pending and takes its
// default action once this returns.
extern "C" void RestoreEchoAndRedeliver(int signal_number) {
  if (g_echo_restore.fd >= 0) {
    tcsetattr(g_echo_restore.fd, TCSANOW, &g_echo_restore.saved);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

class TerminalEchoOff {
 public:
  explicit TerminalEchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    // The settings are stored before the handlers go in, and the handlers before echo goes off, so
    // a handler always finds settings to put back.
    g_echo_restore.fd = fd_;
    g_echo_restore.saved = saved_;
    struct sigaction action {};
    action.sa_handler = RestoreEchoAndRedeliver;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 4; ++i) {
      sigaction(kRestoringSignals[i], &action, &previous_[i]);
    }
    struct termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // TCSAFLUSH also drops unread input, so keys typed ahead of the prompt do not become part of
    // the password.
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    if (!active_) RestoreSignals();
  }
  ~TerminalEchoOff() {
    if (!active_) return;
    // Echo returns before the old handlers do; in the other order an interrupt between the two
    // could leave the terminal silent.
    tcsetattr(fd_, TCSAFLUSH, &saved_);
    RestoreSignals();
  }
  TerminalEchoOff(const TerminalEchoOff&) = delete;
  TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;

 private:
  void RestoreSignals() {
    for (size_t i = 0; i < 4; ++i) sigaction(kRestoringSignals[i], &previous_[i], nullptr);
    g_echo_restore.fd = -1;
  }

  int fd_;
  struct termios saved_ {};
  struct sigaction previous_[4]{};
  bool active_ = false;
};

class Terminal {
 public:
  Terminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~Terminal() {
    if (fd_ >= 0) close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The prompt's first lines and the user name; false at the end of input.
bool AskUserName(int fd, const std::string& caption, const std::string& database,
                 std::string* user) {
  WriteText(fd, caption + "\nDatabase: " + database + "\nUser name [" + *user + "]: ");
  std::string entered;
  if (!ReadTerminalLine(fd, &entered)) {
    WriteText(fd, "\n");
    return false;
  }
  if (!entered.empty()) *user = entered;
  return true;
}

class PosixLoginPrompt final : public LoginPrompt {
 public:
  bool Ask(const std::string& caption, const std::string& database, std::string* user,
           std::string* password, LoginOrigin* origin) override {
    *origin = LoginOrigin();
    const char* env_user = std::getenv("ISC_USER");
    const char* env_password = std::getenv("ISC_PASSWORD");
    const char* env_file = std::getenv(kPasswordFileVariable);
    if (env_file && *env_file) {
      // Read before anything is asked: a file that cannot be used ends the
      // login before the operator types a word.
      ReadPasswordFile(env_file, password);
      origin->password_file = env_file;
      if (env_user) {
        if (*env_user) *user = env_user;
        return true;
      }
      Terminal terminal;
      if (terminal.fd() < 0) {
        origin->no_terminal = true;
        return true;
      }
      if (AskUserName(terminal.fd(), caption, database, user)) return true;
      WipeSecret(password);
      return false;
    }
    if (env_user || env_password) {
      if (env_user && *env_user) *user = env_user;
      *password = env_password ? env_password : "";
      return true;
    }
    Terminal terminal;
    if (terminal.fd() < 0) {
      password->clear();
      origin->no_terminal = true;
      return true;
    }
    int fd = terminal.fd();
    if (!AskUserName(fd, caption, database, user)) return false;
    bool answered;
    {
      // Echo goes off before the prompt shows, so nothing typed after it
      // can appear on the screen.
      TerminalEchoOff quiet(fd);
      WriteText(fd, "Password: ");
      answered = ReadTerminalLine(fd, password);
    }
    WriteText(fd, "\n");
    if (!answered) password->clear();
    return answered;
  }
};

}  // namespace

std::unique_ptr<LoginPrompt> MakeSystemLoginPrompt() {
  return std::make_unique<PosixLoginPrompt>();
}

}  // namespace codepregen
