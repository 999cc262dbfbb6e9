/*
 * Runs a program on a pseudo-terminal of its own, so that a test can type to it and watch its
 * screen. What the program shows reaches the transcript only while WaitFor or Finish is reading.
 * Finish comes last, since it reads until the terminal closes and then reaps the child.
 */
#include "tests/terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace codepregen::test_support {

Terminal::Terminal(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env) {
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ == 0) {
    for (const auto& [name, value] : env) {
      // An empty value removes the variable from the child's environment instead of setting it to
      // "".
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit keeps the forked copy from running the test process's
    // exit handlers.
    _exit(127);
  }
}

Terminal::~Terminal() {
  // After Finish the pid is already reaped and might belong to another process, so it must not be
  // killed.
  if (pid_ > 0 && !finished_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

bool Terminal::Echoing() const {
  struct termios settings;
  return tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// Searches the transcript from offset |from|, so text already read counts at once; false after 60
// seconds or when the terminal closes.
bool Terminal::WaitFor(const std::string& text, size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (transcript_.find(text, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || !ReadSome()) return false;
  }
  return true;
}

void Terminal::Type(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("cannot type on the terminal");
  }
}

int Terminal::Finish() {
  while (ReadSome()) {
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  finished_ = true;
  // Death by a signal is given as the shell does: SIGKILL (9) yields 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Terminal::ReadSome() {
  pollfd fd{master_, POLLIN, 0};
  // 200 ms of silence is not the end: true lets the caller check its deadline and ask again.
  if (poll(&fd, 1, 200) == 0) return true;
  char buffer[4096];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  // On Linux the read fails with EIO once the program's side is closed, so an error here also
  // means the end of output.
  if (got <= 0) return false;
  transcript_.append(buffer, static_cast<size_t>(got));
  return true;
}

}  // namespace codepregen::test_support
