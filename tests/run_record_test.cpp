// The one line a run leaves in the system log: who, which command, which
// mode, how it ended; and nothing secret, whatever the run handled.
#include <gtest/gtest.h>

#include <filesystem>

#include "entry/program.h"
#include "entry/run_record.h"
#include "generation/random_source.h"
#include "tests/file_system_wrapper.h"
#include "tests/platform_fixture.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::FakeDataModule;

using RunRecordTest = test_support::FakePlatformTest;

// The records a run added to |path|'s code list since |before| bytes.
uint64_t RecordsAdded(const std::string& path, size_t code_len, uint64_t before) {
  return (test_support::ReadFile(path).size() - before) / (code_len + 1);
}

TEST_F(RunRecordTest, EveryRunLeavesOneLineThatSaysHowItEnded) {
  process_.user_name = "ivanov";
  test_support::WriteFile(dir_.File("Codes6.lst"), "");
  const auto readable = [](FakeDataModule& dm) {
    dm.readable = true;
    dm.keys = "1";
  };
  const auto no_setting = [](FakeDataModule& dm) { dm.trouble = DatabaseTrouble::kNotConfigured; };
  // @N@ stands for the records the run added to its code list file.
  const struct {
    std::vector<std::string> args;
    std::function<void(FakeDataModule&)> set_up;
    const char* input;
    std::string line;
  } cases[] = {
      {{" 5 "},
       readable,
       "\n",
       "user ivanov: codepregen 5, generation, @N@ codes appended, ended: saturated (exit "
       "status 0)"},
      {{"7", "/local", "1"},
       [](FakeDataModule&) {},
       "\n",
       "user ivanov: codepregen 7 /local, generation in local mode, @N@ codes appended, ended: "
       "saturated (exit status 0)"},
      {{"8", "/local", "1,129"},
       [](FakeDataModule&) {},
       "\n",
       "user ivanov: codepregen 8 /local, generation in local mode, @N@ codes appended, keys "
       "full 1 of 1, ended: saturated (exit status 0)"},
      {{"6", "/max"},
       no_setting,
       "",
       "user ivanov: codepregen 6 /max, generation, ended: database not set in the settings key "
       "(exit status 7)"},
      {{"4"},
       readable,
       "",
       "user ivanov: codepregen 4, generation, ended: a failure shown to the operator (exit "
       "status 1)"},
      {{"6", "/verify"},
       readable,
       "",
       "user ivanov: codepregen 6 /verify, check, ended: every rule checked, none broken (exit "
       "status 0)"},
      {{"6", "/verify", "/max"},
       [](FakeDataModule&) {},
       "",
       "user ivanov: codepregen 6 /verify /max, check, ended: database could not be read (exit "
       "status 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t code_len = std::stoul(c.args[0]);
    const std::string file = dir_.File("Codes" + std::to_string(code_len) + ".lst");
    // The first run of a length makes its file.
    const uint64_t before = std::filesystem::exists(file) ? test_support::ReadFile(file).size() : 0;
    log_.lines.clear();
    console_.input = {c.input};
    RunWithModule(c.args, c.set_up);
    std::string line = c.line;
    const size_t mark = line.find("@N@");
    if (mark != std::string::npos) {
      const uint64_t added = RecordsAdded(file, code_len, before);
      EXPECT_GT(added, 1000u);
      line.replace(mark, 3, std::to_string(added));
    }
    EXPECT_EQ(log_.lines, std::vector<std::string>{line});
  }
  // The usage and the version are no runs.
  log_.lines.clear();
  RunWithModule({"--help"});
  RunWithModule({"--version"});
  EXPECT_TRUE(log_.lines.empty());
}

// Records another process cut from the file after the run had read them are
// lost as surely as codes never written: the status says so, and the log
// line counts them.
TEST_F(RunRecordTest, RecordsCutFromTheFileByAnotherProcessEndTheRunWithStatus6) {
  // Cuts the file to nothing at the run's first append, as a member of the
  // group with a shell would.
  class CuttingDisk final : public test_support::FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    std::unique_ptr<File> OpenForAppending(const std::string& path) override {
      if (!cut) {
        test_support::WriteFile(path, "");
        cut = true;
      }
      return FileSystemWrapper::OpenForAppending(path);
    }
    bool cut = false;
  };
  const std::string file = dir_.File("Codes5.lst");
  test_support::WriteFile(file, std::string("11111\0"
                                            "22222\0"
                                            "33333\0",
                                            18));
  CuttingDisk disk(platform_.files);
  platform_.files = &disk;
  process_.user_name = "ivanov";
  console_.input = {""};
  EXPECT_EQ(RunWithModule({"5", "/local", "1"}), kExitUnsaved);
  ASSERT_TRUE(disk.cut);
  EXPECT_NE(console_.FindPrefix("Файл кодов " + file + " укоротился: записей в нём 0, "), -1);
  ASSERT_EQ(log_.lines.size(), 1u);
  const uint64_t added = RecordsAdded(file, 5, 0);
  EXPECT_GT(added, 1000u);
  EXPECT_EQ(log_.lines[0], "user ivanov: codepregen 5 /local, generation in local mode, " +
                               std::to_string(added) +
                               " codes appended, 3 records lost from the file by a cut, ended: "
                               "accepted codes not all saved (exit status 6)");
}

// An export says how many codes went out and which records; a status and
// an export that failed say only how they ended. Neither reads the database.
TEST_F(RunRecordTest, AnExportNamesItsCountAndRange) {
  process_.user_name = "petrov";
  test_support::WriteFile(dir_.File("Codes6.lst"),
                          std::string("123456") + '\0' + "234567" + '\0' + "345678" + '\0');
  bool module_made = false;
  const auto made = [&](FakeDataModule&) { module_made = true; };
  const struct {
    std::vector<std::string> args;
    int status;
    std::string line;
  } cases[] = {
      {{"6", "/export", "2", dir_.File("a.txt")},
       kExitStopped,
       "user petrov: codepregen 6 /export, export, 2 codes handed over (records 1 to 2), ended: "
       "done (exit status 0)"},
      {{"6", "/export", "5", dir_.File("b.sql"), "/sql", "/json"},
       kExitStopped,
       "user petrov: codepregen 6 /export /sql /json, export, 1 codes handed over (records 3 to "
       "3), ended: done (exit status 0)"},
      {{"6", "/export", "5", dir_.File("c.txt")},
       kExitFailure,
       "user petrov: codepregen 6 /export, export, ended: a failure shown to the operator (exit "
       "status 1)"},
      {{"6", "/status"},
       kExitStopped,
       "user petrov: codepregen 6 /status, status, ended: done (exit status 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    log_.lines.clear();
    EXPECT_EQ(RunWithModule(c.args, made), c.status);
    EXPECT_EQ(log_.lines, std::vector<std::string>{c.line});
  }
  EXPECT_FALSE(module_made);
}

// Codes a full disk kept out of the file are counted apart from those it
// took, and the status says that not all were saved.
TEST_F(RunRecordTest, CodesLeftUnsavedAreCountedApartFromThoseAppended) {
  const size_t kRoom = 100 * 6;  // a hundred records of length 5
  test_support::SmallDisk disk(platform_.files);
  disk.room = kRoom;
  platform_.files = &disk;
  process_.user_name = "ivanov";
  console_.input = {""};
  EXPECT_EQ(RunWithModule({"5", "/local", "1"}), kExitUnsaved);
  ASSERT_EQ(test_support::ReadFile(dir_.File("Codes5.lst")).size(), kRoom);
  // The run's own line on the console gives the number it could not save.
  ASSERT_GE(console_.lines.size(), 2u);
  const std::string& unsaved_line = console_.lines[console_.lines.size() - 2];
  const std::string opening = "Не удалось сохранить принятые коды (";
  ASSERT_EQ(unsaved_line.rfind(opening, 0), 0u) << unsaved_line;
  const std::string unsaved =
      unsaved_line.substr(opening.size(), unsaved_line.find(')') - opening.size());
  EXPECT_EQ(log_.lines,
            std::vector<std::string>{"user ivanov: codepregen 5 /local, generation in local "
                                     "mode, 100 codes appended, " +
                                     unsaved +
                                     " codes unsaved, ended: accepted codes not all saved "
                                     "(exit status 6)"});
}

// A stop request, the memory limit and an exception that is no failure of
// the program's: the same one line.
TEST_F(RunRecordTest, RunsThatEndOtherwiseAreRecordedToo) {
  test_support::FakeStopSignals stop;
  stop.request_on_defer = kExitTerminate;
  platform_.stop = &stop;
  console_.input = {""};
  EXPECT_EQ(RunWithModule({"7", "/local", "1"}), kExitTerminate);
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_NE(log_.lines[0].find("ended: stopped by SIGTERM (exit status 143)"), std::string::npos)
      << log_.lines[0];

  log_.lines.clear();
  ReproducibleRandom random(&clock_);
  EXPECT_THROW(RunProgram(
                   {"7"}, platform_,
                   [](const Platform&) -> std::unique_ptr<TDM> {
                     throw std::logic_error("not one of the program's failures");
                   },
                   random),
               std::logic_error);
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_NE(log_.lines[0].find("ended: internal error (exit status 3)"), std::string::npos)
      << log_.lines[0];
}

// The key list, the PINs, the database's path and a failure that quotes a
// record never reach the log; text from outside is escaped.
TEST_F(RunRecordTest, TheLineHoldsNothingSecretAndNoControlCharacter) {
  process_.user_name = "op\x1b[2J";
  test_support::WriteFile(dir_.File("Codes5.lst"), std::string("12a45\0", 6));
  console_.input = {""};
  RunWithModule({"5", "/local", "31337"});
  RunWithModule({"5", "/verify"}, [](FakeDataModule& dm) {
    dm.readable = true;
    dm.pins = {0x97531};
    dm.keys = "77";
    dm.path = "dbhost:/srv/secret-path.fdb";
  });
  RunWithModule(
      {"5\x07"
       "5"});
  ASSERT_EQ(log_.lines.size(), 3u);
  for (const std::string& line : log_.lines) {
    for (const char* secret : {"31337", "97531", "77", "secret-path", "12a45", "\x1b", "\x07"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
    }
  }
  EXPECT_EQ(log_.lines[0].rfind("user op\\x1b[2J: codepregen 5 /local,", 0), 0u) << log_.lines[0];
  EXPECT_NE(log_.lines[2].find("codepregen 5\\x075,"), std::string::npos) << log_.lines[2];
}

// After its own last line a generation run writes one JSON line on the
// error stream with the facts of its end; a check writes none.
TEST_F(RunRecordTest, AGenerationRunEndsWithOneLineForAScript) {
  const auto readable = [](FakeDataModule& dm) {
    dm.readable = true;
    dm.keys = "5,6";
  };
  // @N@ stands for the records the run added to its code list file.
  const struct {
    std::vector<std::string> args;
    std::function<void(FakeDataModule&)> set_up;
    std::string line;
  } cases[] = {
      {{"6"},
       readable,
       R"({"length":6,"appended":@N@,"left_out":0,"unsaved":0,"missing":0,"keys_full":0,"keys_total":0,)"
       R"("end":"saturated","exit_status":0})"},
      {{"8"},
       readable,
       R"({"length":8,"appended":@N@,"left_out":0,"unsaved":0,"missing":0,"keys_full":2,"keys_total":2,)"
       R"("end":"saturated","exit_status":0})"},
      {{"9"},
       [](FakeDataModule& dm) { dm.trouble = DatabaseTrouble::kNotConfigured; },
       R"({"length":9,"appended":0,"left_out":0,"unsaved":0,"missing":0,"keys_full":0,"keys_total":0,)"
       R"("end":"no_setting","exit_status":7})"},
      {{"4"},
       readable,
       R"({"length":4,"appended":0,"left_out":0,"unsaved":0,"missing":0,"keys_full":0,"keys_total":0,)"
       R"("end":"failure","exit_status":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t code_len = std::stoul(c.args[0]);
    const std::string file = dir_.File("Codes" + std::to_string(code_len) + ".lst");
    boxes_.script_lines.clear();
    console_.lines.clear();
    console_.input = {""};
    RunWithModule(c.args, c.set_up);
    std::string line = c.line;
    const size_t mark = line.find("@N@");
    if (mark != std::string::npos) {
      const uint64_t added = RecordsAdded(file, code_len, 0);
      EXPECT_GT(added, 1000u);
      line.replace(mark, 3, std::to_string(added));
    }
    EXPECT_EQ(boxes_.script_lines, std::vector<std::string>{line});
    EXPECT_FALSE(boxes_.HasHint("exit_status")) << "no hint";
    EXPECT_FALSE(console_.HasLine(line)) << "on the error stream only";
  }
  boxes_.script_lines.clear();
  RunWithModule({"6", "/verify"}, readable);
  EXPECT_TRUE(boxes_.script_lines.empty());
}

TEST(RunRecordLineTest, TheEndOfAnInterruptedKeyedRunForTheLogAndForAScript) {
  RunRequest request;
  request.length_text = "12";
  RunFacts facts;
  facts.length = 12;
  facts.appended_known = true;
  facts.appended = 5000;
  facts.left_out = 3;
  facts.keys_total = 13;
  facts.keys_full = 4;
  facts.end = GenerationEnd::kStopRequested;
  EXPECT_EQ(RunRecordLine("ivanov", request, facts, kExitInterrupt),
            "user ivanov: codepregen 12, generation, 5000 codes appended, 3 codes left out, keys "
            "full 4 of 13, ended: stopped by SIGINT (exit status 130)");
  EXPECT_EQ(RunEndLine(facts, kExitInterrupt),
            R"({"length":12,"appended":5000,"left_out":3,"unsaved":0,"missing":0,"keys_full":4,)"
            R"("keys_total":13,"end":"stopped","exit_status":130})");
  facts.end = GenerationEnd::kMemoryCeiling;
  facts.unsaved = 2;
  EXPECT_EQ(RunEndWord(facts, kExitUnsaved), "memory_limit");
  const struct {
    int status;
    const char* word;
  } before_generating[] = {{kExitNoDatabase, "no_database"},
                           {kExitLoginRefused, "login_refused"},
                           {kExitServerUnreachable, "server_unreachable"},
                           {kExitUnexpected, "internal_error"},
                           {kExitTerminate, "stopped"}};
  for (const auto& c : before_generating) EXPECT_EQ(RunEndWord(RunFacts(), c.status), c.word);
}

TEST(RunRecordLineTest, TheCodesAppendedAndALongLengthArgument) {
  RunRequest request;
  request.length_text = "8";
  RunFacts facts;
  facts.appended_known = true;
  facts.appended = 120000;
  EXPECT_EQ(RunRecordLine("ivanov", request, facts, kExitMemoryLimit),
            "user ivanov: codepregen 8, generation, 120000 codes appended, ended: memory limit "
            "reached (exit status 5)");
  facts.unsaved = 7;
  EXPECT_EQ(RunRecordLine("ivanov", request, facts, kExitUnsaved),
            "user ivanov: codepregen 8, generation, 120000 codes appended, 7 codes unsaved, "
            "ended: accepted codes not all saved (exit status 6)");
  request.length_text = std::string(100000, '9');
  EXPECT_EQ(RunRecordLine("ivanov", request, RunFacts(), kExitFailure),
            "user ivanov: codepregen 999999999999999999999999..., generation, ended: a failure "
            "shown to the operator (exit status 1)");
}

}  // namespace
}  // namespace codepregen
