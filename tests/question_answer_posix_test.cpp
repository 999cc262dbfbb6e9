// The local-mode question of the real program, answered without a desktop:
// through a pipe, as a script answers it, and on a terminal, as an operator
// does. Only a No declines. The prompt's line must end before the next
// message, but only once: a terminal's echo of the Enter already ends it.
#include <gtest/gtest.h>

#include <string>

#include "tests/reliability_support.h"
#include "tests/terminal.h"

namespace codepregen::test_support {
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
    Terminal terminal(program, {"4", "/local", "1"}, LocalOnly(dir));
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
}  // namespace codepregen::test_support
