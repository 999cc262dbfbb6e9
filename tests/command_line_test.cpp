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
    case RunRequest::Mode::kExport:
      text = "export";
      break;
    case RunRequest::Mode::kStatus:
      text = "status";
      break;
  }
  if (request.has_length) text += " <" + request.length_text + ">";
  if (request.neighbour_rule) text += " max";
  if (request.local) text += " local <" + request.local_keys + ">";
  if (!request.local && !request.local_keys.empty()) text += " keys without local";
  if (request.export_count) text += " count <" + *request.export_count + ">";
  if (request.export_file) text += " file <" + *request.export_file + ">";
  if (request.export_sql) text += " sql";
  if (request.json) text += " json";
  if (request.unknown_switch) text += " unknown <" + *request.unknown_switch + ">";
  if (request.ignored_argument) text += " ignored <" + *request.ignored_argument + ">";
  if (request.refused_argument) {
    text += " refused <" + *request.refused_argument + "> like " + request.near_switch;
  }
  if (request.verify_keys) text += " room keys <" + *request.verify_keys + ">";
  return text;
}

TEST(CommandLineTest, EveryFormReadsIntoItsRun) {
  struct Case {
    std::vector<std::string> args;
    std::string request;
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
      // Argument 2 alone decides, in any letter case; anything else there is
      // ignored with a warning, and so is argument 3 after "/max".
      {{"8", "/max"}, "generate <8> max"},
      {{"8", "/MAX"}, "generate <8> max"},
      {{"8", "/mAx", "extra", "more"}, "generate <8> max ignored <extra>"},
      {{"8", "/local", "1,5-7"}, "generate <8> local <1,5-7>"},
      {{"8", "/LOCAL", " 1, 2 "}, "generate <8> local < 1, 2 >"},  // keys as given
      {{"8", "/Local", ""}, "generate <8> local <>"},
      {{"8", "/local", "3", "/max"}, "generate <8> local <3>"},
      {{"8", "/local"}, "generate <8>"},  // no key list: no local mode
      {{"8", "/max", "/local", "1"}, "generate <8> max ignored </local>"},
      {{"8", "max"}, "generate <8> ignored <max>"},
      {{"8", "/mx"}, "generate <8> ignored </mx>"},
      {{"8", " /max"}, "generate <8> ignored < /max>"},
      {{"8", ""}, "generate <8> ignored <>"},
      {{"8", "x", "/local", "1"}, "generate <8> ignored <x>"},
      // Argument 2 that begins with a switch once letter case is folded, or
      // asks for the usage or the version: the operator meant a switch, and
      // the run is refused.
      {{"8", "/maximum"}, "generate <8> refused </maximum> like /max"},
      {{"7", "/maxx"}, "generate <7> refused </maxx> like /max"},
      {{"7", "/MAX/verify"}, "generate <7> refused </MAX/verify> like /max"},
      {{"7", "/locale", "1"}, "generate <7> refused </locale> like /local"},
      {{"7", "/verify/max"}, "generate <7> refused </verify/max> like /verify"},
      {{"8", "/verify "}, "generate <8> refused </verify > like /verify"},
      {{"7", "/Exports", "5", "f"}, "generate <7> refused </Exports> like /export"},
      {{"7", "/status:"}, "generate <7> refused </status:> like /status"},
      {{"7", "/json"}, "generate <7> refused </json> like /json"},
      {{"7", "/SQL"}, "generate <7> refused </SQL> like /sql"},
      {{"7", "/keys:1-5"}, "generate <7> refused </keys:1-5> like /keys"},
      {{"6", "--help"}, "generate <6> refused <--help> like --help"},
      {{"6", "-h"}, "generate <6> refused <-h> like -h"},
      {{"6", "/?"}, "generate <6> refused </?> like /?"},
      {{"6", "--version"}, "generate <6> refused <--version> like --version"},
      {{"6", "--HELP"}, "generate <6> ignored <--HELP>"},
      // Usage and version only as the one argument.
      {{"--help"}, "usage"},
      {{"-h"}, "usage"},
      {{"/?"}, "usage"},
      {{"--version"}, "version"},
      {{"--help", "8"}, "generate <--help> ignored <8>"},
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
      // A check's room estimate under a key list of the operator's.
      {{"12", "/verify", "/keys:1-5,7"}, "verify <12> room keys <1-5,7>"},
      {{"12", "/KEYS:2", "/verify", "/max"}, "verify <12> max room keys <2>"},
      {{"12", "/verify", "/keys:"}, "verify <12> room keys <>"},
      {{"12", "/verify", "/keys", "1"}, "verify <12> unknown </keys>"},
      {{"12", "/keys:2"}, "generate <12> refused </keys:2> like /keys"},
      {{"12", "/status", "/keys:2"}, "status <12> unknown </keys:2>"},
      {{"/verify"}, "generate </verify>"},  // the length's place
      {{"/verify", "/verify"}, "verify </verify>"},
      {{"8", "/max", std::string("/verify\0", 8)},
       std::string("generate <8> max ignored </verify\0>", 35)},
      {{"8", "/verify", "/json"}, "verify <8> json"},
      {{"8", "/verify", "/sql"}, "verify <8> unknown </sql>"},
      {{"8", "/verify", "/status"}, "verify <8> unknown </status>"},
      {{"8", "/export", "5", "f", "/verify"}, "verify <8> unknown </export>"},
      // "/status" and "/export COUNT FILE" anywhere after the length; what
      // they do not know is refused, as a check refuses it.
      {{"6", "/status"}, "status <6>"},
      {{"6", "/STATUS", "/json"}, "status <6> json"},
      {{"6", "/json", "/Status"}, "status <6> json"},
      {{"6", "/status", "/max"}, "status <6> unknown </max>"},
      {{"6", "/max", "/status"}, "status <6> unknown </max>"},
      {{"6", "/status", "/export", "1", "f"}, "status <6> unknown </export>"},
      {{"6", "/export", "20000", "/tmp/a.txt"}, "export <6> count <20000> file </tmp/a.txt>"},
      {{"6", "/Export", "5", "a.sql", "/SQL", "/json"},
       "export <6> count <5> file <a.sql> sql json"},
      {{"6", "/sql", "/export", "5", "a.sql"}, "export <6> count <5> file <a.sql> sql"},
      {{"6", "/export", "/json", "/sql"}, "export <6> count </json> file </sql>"},
      {{"6", "/export", "5"}, "export <6> count <5>"},
      {{"6", "/export"}, "export <6>"},
      {{"6", "/export", "5", "f", "g"}, "export <6> count <5> file <f> unknown <g>"},
      {{"6", "/export", "5", "f", "/status"}, "export <6> count <5> file <f> unknown </status>"},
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
      // A generation run whose argument 2 plainly meant a switch.
      {{"7", "/verify/max"},
       "Аргумент \"/verify/max\" похож на параметр /verify, но не совпадает с ним. Генерация не "
       "начата; параметры: /max, /local КЛЮЧИ, /verify, /status, /export ЧИСЛО ФАЙЛ (codepregen "
       "--help)"},
      {{"6", "--help"},
       "Аргумент \"--help\" пишется без длины: codepregen --help. Генерация не начата"},
      {{"x", "/maxx"}, "'x' is not a valid integer value"},
      // The status and the export.
      {{"6", "/status", "/max"}, "Неизвестный параметр: /max"},
      {{"4", "/status"}, "Длина код должна быть от 5 до 14"},
      {{"6", "/export"}, "Укажите число кодов и файл: codepregen 6 /export ЧИСЛО ФАЙЛ"},
      {{"6", "/export", "0", "f"}, "Число кодов для передачи должно быть целым и больше нуля: 0"},
      {{"6", "/export", "-5", "f"}, "Число кодов для передачи должно быть целым и больше нуля: -5"},
      {{"6", "/export", "5", "f", "/max"}, "Неизвестный параметр: /max"},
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
