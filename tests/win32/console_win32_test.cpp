// The console and message boxes, seen from outside: a child writes through
// them into pipes, as when the program's output is redirected or it runs
// unattended.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_support.h"
#include "tests/win32/win32_child_roles.h"
#include "tests/win32/win32_test_support.h"

namespace codepregen::test_support {
namespace {

TEST(Win32ConsoleTest, RussianLinesReachAPipeAsUtf8WithCrLf) {
  RunningChild child(ThisProgram(), {"--child", "write-lines"});
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ(0, child.result().exit_status) << child.result().err;
  std::string expected;
  for (const char* line : kConsoleLines) expected += std::string(line) + "\r\n";
  EXPECT_EQ(expected, child.result().out);
}

TEST(Win32ConsoleTest, ReadsLinesFromAPipeUntilTheEnd) {
  RunningChild child(ThisProgram(), {"--child", "echo-lines"});
  // CR LF and bare LF both end a line; Cyrillic bytes pass unchanged; the
  // last line needs no break; the end of input ends the reading.
  child.Write("первая\r\nsecond\n\nпоследняя");
  child.CloseInput();
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ("[первая]\r\n[second]\r\n[]\r\n[последняя]\r\nEOF\r\n", child.result().out);
}

TEST(Win32ConsoleTest, EmptyInputIsTheEndAtOnce) {
  RunningChild child(ThisProgram(), {"--child", "echo-lines"});
  child.CloseInput();
  ASSERT_TRUE(child.Finish());
  EXPECT_EQ("EOF\r\n", child.result().out);
}

// Without an interactive desktop (as under Wine with no display, or in a
// service) no box can be shown: the texts reach the error stream and the
// question is answered by a line of standard input, as on a system without
// a desktop. Only a No declines; the end of input lets the run go on. The
// answer arrives through a pipe, unseen, so the prompt's line is ended for
// it.
TEST(Win32MessageBoxesTest, WithoutADesktopTheBoxesUseTheConsoleStreams) {
  const struct {
    const char* input;
    const char* output;  // the answer, then what the next read found
  } cases[] = {
      {"n\r\nrest\r\n", "answer no\r\n[rest]\r\n"},
      {"N\n", "answer no\r\nEOF\r\n"},
      {"no, thanks\r\n", "answer no\r\nEOF\r\n"},
      {"н\r\n", "answer no\r\nEOF\r\n"},
      {"Нет", "answer no\r\nEOF\r\n"},
      {"y\r\nrest", "answer yes\r\n[rest]\r\n"},
      {"\r\n\r\n", "answer yes\r\n[]\r\n"},
      {" n\r\n", "answer yes\r\nEOF\r\n"},
      {"да\r\n", "answer yes\r\nEOF\r\n"},
      {"", "answer yes\r\nEOF\r\n"},
  };
  for (const auto& c : cases) {
    RunningChild child(ThisProgram(), {"--child", "show-boxes"});
    child.Write(c.input);
    child.CloseInput();
    ASSERT_TRUE(child.Finish()) << c.input;
    EXPECT_EQ(0, child.result().exit_status) << c.input;
    EXPECT_EQ(
        "Укажите длину генерируемых кодов в командной строке\r\n"
        "БД не доступна: Начать генерацию с чистого листа? [Y/n] \r\n",
        child.result().err)
        << c.input;
    EXPECT_EQ(c.output, child.result().out) << c.input;
  }
}

}  // namespace
}  // namespace codepregen::test_support
