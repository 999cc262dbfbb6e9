// The local-mode question of the real program, answered without a desktop:
// through a pipe, as a script answers it, and on a terminal, as an operator
// does. Only a No declines. The prompt's line must end before the next
// message, but only once: a terminal's echo of the Enter already ends it.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/reliability_support.h"

namespace codepregen::testing {
namespace {

const std::string kPrompt = "БД не доступна: Начать генерацию с чистого листа? [Y/n] ";
const std::string kNoKey = "codepregen: В реестре не прописан путь к БД.\n";
const std::string kRange = "Длина код должна быть от 5 до 14\n";

// Length 4 passes the question and then fails the length check, so a Yes
// shows one more message right after the prompt, and the run stays short.
TEST(QuestionAnswerTest, AnAnswerThroughAPipeEndsThePromptsLine) {
  const struct {
    const char* name;
    const char* input;
    int exit_status;
    std::string err;
  } cases[] = {
      {"empty line", "\n", 1, kNoKey + kPrompt + "\n" + kRange},
      {"yes", "y\n", 1, kNoKey + kPrompt + "\n" + kRange},
      {"end of input", "", 1, kNoKey + kPrompt + "\n" + kRange},
      {"no", "n\n", 2, kNoKey + kPrompt + "\n"},
      {"no in capitals, no line break", "NO", 2, kNoKey + kPrompt + "\n"},
      {"no in Cyrillic", "нет\n", 2, kNoKey + kPrompt + "\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string program = InstallProgram(dir);
    const ChildResult run = RunChild(program, {"4", "/local", "1"}, c.input, LocalOnly(dir));
    EXPECT_EQ(run.exit_status, c.exit_status) << c.name << "\n" << run.out << run.err;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_NE(run.out.find("No Data Base\n"), std::string::npos) << c.name;
  }
}

// The program on a terminal of its own; everything it writes there, the
// terminal's echo of the keys included, lands in one transcript.
class Terminal {
 public:
  Terminal(const std::string& program, const std::vector<std::string>& args, const TempDir& dir) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      for (const auto& [name, value] : LocalOnly(dir)) {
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
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }
  const std::string& transcript() const { return transcript_; }

  // Reads until |text| has appeared; false after 60 seconds or when the
  // terminal closes first.
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (transcript_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome()) return false;
    }
    return true;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Reads the rest and returns the exit status.
  int Finish() {
    while (ReadSome()) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    finished_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  // False once the program has closed the terminal.
  bool ReadSome() {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, 200) == 0) return true;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    transcript_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool finished_ = false;
  std::string transcript_;
};

// The terminal turns each line break the program writes into CR LF, and
// echoes the typed keys with the Enter as CR LF.
TEST(QuestionAnswerTest, OnATerminalTheEchoedEnterEndsThePromptsLine) {
  const struct {
    const char* keys;
    int exit_status;
    std::string after_prompt;  // the rest of the transcript
  } cases[] = {
      {"\n", 1, "\r\nData Base closed\r\nДлина код должна быть от 5 до 14\r\n"},
      {"n\n", 2, "n\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string program = InstallProgram(dir);
    Terminal terminal(program, {"4", "/local", "1"}, dir);
    ASSERT_TRUE(terminal.started());
    // Typed only once asked: keys typed earlier would be echoed before the
    // prompt.
    ASSERT_TRUE(terminal.WaitFor(kPrompt)) << terminal.transcript();
    terminal.Type(c.keys);
    EXPECT_EQ(terminal.Finish(), c.exit_status) << terminal.transcript();
    const std::string& transcript = terminal.transcript();
    EXPECT_EQ(transcript.substr(transcript.find(kPrompt) + kPrompt.size()), c.after_prompt)
        << transcript;
  }
}

}  // namespace
}  // namespace codepregen::testing
