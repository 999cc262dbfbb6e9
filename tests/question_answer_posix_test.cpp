// The local-mode question of the real program, answered without a desktop:
// through a pipe, as a script answers it, and on a terminal, as an operator
// does. From a pipe only a No declines; at a terminal only a Yes agrees. A
// line before the question says what a run without the database leaves
// unchecked. The prompt's line must end before the next message, but only
// once: a terminal's echo of the Enter already ends it.
#include <gtest/gtest.h>

#include <string>

#include "tests/reliability_support.h"
#include "tests/terminal.h"

namespace codepregen::test_support {
namespace {

const std::string kNoKey = "codepregen: В реестре не прописан путь к БД.\n";
const std::string kLocalHint =
    "Без базы данных выданные PIN-коды не проверяются: новые коды могут оказаться в одной "
    "цифре от уже выданных. Когда база снова доступна, проверьте файл кодов командой "
    "codepregen 4 /verify.\n";
const std::string kPipePrompt = "БД не доступна: Начать генерацию с чистого листа? [Y/n] ";
const std::string kTerminalPrompt = "БД не доступна: Начать генерацию с чистого листа? [y/N] ";
const std::string kRange = "Длина код должна быть от 5 до 14\n";
// The runs have no settings key: a declined question ends the run with the
// status of a missing setting.
constexpr int kDeclined = 7;

// |text| without the run's end line for scripts, its last line, which must
// be there and give |exit_status|.
std::string WithoutEndLine(std::string text, int exit_status) {
  const size_t end_line = text.rfind("{\"length\":");
  EXPECT_NE(end_line, std::string::npos) << text;
  if (end_line == std::string::npos) return text;
  EXPECT_NE(text.find("\"exit_status\":" + std::to_string(exit_status) + "}", end_line),
            std::string::npos)
      << text;
  text.erase(end_line);
  return text;
}

// The error stream from the missing key's message on: that message, the
// hint naming the key's file, the line before the question, the question;
// without the run's end line.
std::string ErrorsAfterTheKey(const std::string& err, int exit_status) {
  const size_t at = err.find(kNoKey);
  return WithoutEndLine(at == std::string::npos ? err : err.substr(at), exit_status);
}

// Length 4 passes the question and then fails the length check, so a Yes
// shows one more message right after the prompt, and the run stays short.
TEST(QuestionAnswerTest, AnAnswerThroughAPipeEndsThePromptsLineAndOnlyANoDeclines) {
  const struct {
    const char* name;
    const char* input;
    int exit_status;
    std::string after_prompt;
  } cases[] = {
      {"empty line", "\n", 1, "\n" + kRange},
      {"yes", "y\n", 1, "\n" + kRange},
      {"end of input", "", 1, "\n" + kRange},
      {"no", "n\n", kDeclined, "\n"},
      {"no in capitals, no line break", "NO", kDeclined, "\n"},
      {"no in Cyrillic", "нет\n", kDeclined, "\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string program = InstallProgram(dir);
    const ChildResult run = RunChild(program, {"4", "/local", "1"}, c.input, LocalOnly(dir));
    EXPECT_EQ(run.exit_status, c.exit_status) << c.name << "\n" << run.out << run.err;
    const std::string err = ErrorsAfterTheKey(run.err, c.exit_status);
    // The key's message, its hint (a line that names the key's file), the
    // line before the question, the question and what follows it.
    const std::string key_hint_start = "Ключ настроек " + dir.path();
    ASSERT_EQ(err.rfind(kNoKey + key_hint_start, 0), 0u) << c.name << "\n" << run.err;
    const size_t hint_end = err.find('\n', kNoKey.size());
    EXPECT_EQ(err.substr(hint_end + 1), kLocalHint + kPipePrompt + c.after_prompt) << c.name;
    EXPECT_NE(run.out.find("No Data Base\n"), std::string::npos) << c.name;
  }
}

// The terminal turns each line break the program writes into CR LF, and
// echoes the typed keys with the Enter as CR LF. A hasty Enter declines.
TEST(QuestionAnswerTest, OnATerminalOnlyAYesAgreesAndTheEchoedEnterEndsThePromptsLine) {
  const struct {
    const char* keys;
    int exit_status;
    std::string after_prompt;  // the rest of the transcript
  } cases[] = {
      {"\n", kDeclined, "\r\n"},
      {"n\n", kDeclined, "n\r\n"},
      {"y\n", 1, "y\r\nData Base closed\r\nДлина код должна быть от 5 до 14\r\n"},
      {"да\n", 1, "да\r\nData Base closed\r\nДлина код должна быть от 5 до 14\r\n"},
      {"\x04", kDeclined, "\r\n"},  // the end of input: nobody agreed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    TempDir dir;
    const std::string program = InstallProgram(dir);
    Terminal terminal(program, {"4", "/local", "1"}, LocalOnly(dir));
    ASSERT_TRUE(terminal.started());
    // Typed only once asked: keys typed earlier would be echoed before the
    // prompt.
    ASSERT_TRUE(terminal.WaitFor(kTerminalPrompt)) << terminal.transcript();
    terminal.Type(c.keys);
    EXPECT_EQ(terminal.Finish(), c.exit_status) << terminal.transcript();
    const std::string& transcript = terminal.transcript();
    const size_t prompt = transcript.find(kTerminalPrompt);
    EXPECT_EQ(WithoutEndLine(transcript.substr(prompt + kTerminalPrompt.size()), c.exit_status),
              c.after_prompt)
        << transcript;
    // The line before the question comes right before it.
    std::string hint = kLocalHint;
    hint.insert(hint.size() - 1, "\r");
    ASSERT_GE(prompt, hint.size());
    EXPECT_EQ(transcript.substr(prompt - hint.size(), hint.size()), hint) << transcript;
  }
}

}  // namespace
}  // namespace codepregen::test_support
