// The command line: every form an operator may type, read into the run it
// asks for, and the forms the program refuses.
#include "entry/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/program.h"
#include "generation/random_source.h"
#include "tests/platform_fixture.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

// Every field of the request in one line, so that a table row states the
// whole request and a field that changes unasked shows up.
std::string Described(const RunRequest& request) {
  std::string text;
  switch (request.mode) {
    case RunRequest::Mode::kUsage:
      text = "usage";
      break;
    case RunRequest::Mode::kVersion:
      text = "version";
      break;
    case RunRequest::Mode::kGenerate:
      text = "generate";
      break;
    case RunRequest::Mode::kVerify:
      text = "verify";
      break;
  }
  if (request.has_length) text += " <" + request.length_text + ">";
  if (request.neighbour_rule) text += " max";
  if (request.local) text += " local <" + request.local_keys + ">";
  if (!request.local && !request.local_keys.empty()) text += " keys without local";
  if (request.unknown_switch) text += " unknown <" + *request.unknown_switch + ">";
  return text;
}

TEST(CommandLineTest, EveryFormReadsIntoItsRun) {
  struct Case {
    std::vector<std::string> args;
    const char* request;
  } cases[] = {
      // No argument: a run without a length, which the run refuses.
      {{}, "generate"},
      // The length, blanks and control characters around it dropped.
      {{"8"}, "generate <8>"},
      {{" 8 "}, "generate <8>"},
      {{"\t8\r"}, "generate <8>"},
      {{"1 2"}, "generate <1 2>"},
      {{""}, "generate <>"},
      {{"abc"}, "generate <abc>"},
      // Argument 2 alone decides, in any letter case; anything else there
      // and every argument after the switches is ignored.
      {{"8", "/max"}, "generate <8> max"},
      {{"8", "/MAX"}, "generate <8> max"},
      {{"8", "/mAx", "extra", "more"}, "generate <8> max"},
      {{"8", "/local", "1,5-7"}, "generate <8> local <1,5-7>"},
      {{"8", "/LOCAL", " 1, 2 "}, "generate <8> local < 1, 2 >"},  // keys as given
      {{"8", "/Local", ""}, "generate <8> local <>"},
      {{"8", "/local", "3", "/max"}, "generate <8> local <3>"},
      {{"8", "/local"}, "generate <8>"},  // no key list: no local mode
      {{"8", "/max", "/local", "1"}, "generate <8> max"},
      {{"8", "max"}, "generate <8>"},
      {{"8", "/maximum"}, "generate <8>"},
      {{"8", " /max"}, "generate <8>"},
      {{"8", "x", "/local", "1"}, "generate <8>"},
      {{"8", "--help"}, "generate <8>"},
      // Usage and version only as the one argument.
      {{"--help"}, "usage"},
      {{"-h"}, "usage"},
      {{"/?"}, "usage"},
      {{"--version"}, "version"},
      {{"--help", "8"}, "generate <--help>"},
      {{"--version", "/max"}, "generate <--version> max"},
      // "/verify" anywhere after the length, in any letter case, is a check;
      // "/max" beside it adds the neighbour rule, anything else is refused.
      {{"8", "/verify"}, "verify <8>"},
      {{"8", "/VERIFY"}, "verify <8>"},
      {{" 8 ", "/verify", "/max"}, "verify <8> max"},
      {{"8", "/MAX", "/Verify"}, "verify <8> max"},
      {{"8", "/verify", "/verify"}, "verify <8>"},
      {{"8", "x", "y", "/verify"}, "verify <8> unknown <x>"},
      {{"8", "/local", "1", "/verify"}, "verify <8> unknown </local>"},
      {{"8", "/verify", "/max", "/local"}, "verify <8> max unknown </local>"},
      {{"8", "/verify", ""}, "verify <8> unknown <>"},
      {{"/verify"}, "generate </verify>"},  // the length's place
      {{"/verify", "/verify"}, "verify </verify>"},
      {{"8", "/verify "}, "generate <8>"},
      {{"8", "/max", std::string("/verify\0", 8)}, "generate <8> max"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Described(ReadCommandLine(c.args)), c.request);
  }
}

TEST(CommandLineTest, RefusedCommandLinesEndWithOneMessageBoxAndNothingOnTheConsole) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "Укажите длину генерируемых кодов в командной строке"},
      {{"abc"}, "'abc' is not a valid integer value"},
      {{""}, "'' is not a valid integer value"},
      {{"8 8", "/max"}, "'8 8' is not a valid integer value"},
      {{"--HELP"}, "'--HELP' is not a valid integer value"},
      {{"/verify"}, "'/verify' is not a valid integer value"},
      {{"x", "/verify"}, "'x' is not a valid integer value"},
      {{"8", "/verify", "/local", "1"}, "Неизвестный параметр проверки: /local"},
      {{"8", "/maks", "/verify"}, "Неизвестный параметр проверки: /maks"},
      {{"8", "/verify", "/max", "1", "2"}, "Неизвестный параметр проверки: 1"},
      {{"8", "/verify", ""}, "Неизвестный параметр проверки: \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    test_support::TempDir dir;
    test_support::FakeConsole console;
    test_support::FakeMessageBoxes boxes;
    test_support::FakeClock clock;
    test_support::FakeProcess process(dir.path());
    const Platform platform = test_support::MixedPlatform(&console, &boxes, &clock, &process);
    ReproducibleRandom random(&clock);
    EXPECT_EQ(RunProgram(c.args, platform, test_support::Unreadable, random), kExitFailure);
    EXPECT_TRUE(console.lines.empty());
    EXPECT_TRUE(boxes.questions.empty());
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(boxes.errors[0].text, c.message);
  }
}

}  // namespace
}  // namespace codepregen
