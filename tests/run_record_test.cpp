// The one line a run leaves in the system log: who, which command, which
// mode, how it ended; and nothing secret, whatever the run handled.
#include <gtest/gtest.h>

#include "entry/program.h"
#include "entry/run_record.h"
#include "generation/random_source.h"
#include "tests/platform_fixture.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::FakeDataModule;

class RunRecordTest : public test_support::FakePlatformTest {
 protected:
  int Run(std::vector<std::string> args,
          const std::function<void(FakeDataModule&)>& set_up = [](FakeDataModule&) {}) {
    ReproducibleRandom random(&clock_);
    return RunProgram(args, platform_, [&](const Platform&) -> std::unique_ptr<TDM> {
      auto dm = std::make_unique<FakeDataModule>();
      set_up(*dm);
      return dm;
    }, random);
  }
};

TEST_F(RunRecordTest, EveryRunLeavesOneLineThatSaysHowItEnded) {
  process_.user_name = "ivanov";
  test_support::WriteFile(dir_.File("Codes6.lst"), "");
  const auto readable = [](FakeDataModule& dm) {
    dm.readable = true;
    dm.keys = "1";
  };
  const auto no_setting = [](FakeDataModule& dm) {
    dm.trouble = DatabaseTrouble::kNotConfigured;
  };
  const struct {
    std::vector<std::string> args;
    std::function<void(FakeDataModule&)> set_up;
    const char* input;
    std::string line;
  } cases[] = {
      {{" 5 "}, readable, "\n",
       "user ivanov: codepregen 5, generation, ended: saturated (exit status 0)"},
      {{"5", "/local", "1"}, [](FakeDataModule&) {}, "\n",
       "user ivanov: codepregen 5 /local, generation in local mode, ended: saturated (exit "
       "status 0)"},
      {{"6", "/max"}, no_setting, "",
       "user ivanov: codepregen 6 /max, generation, ended: database not set in the settings key "
       "(exit status 7)"},
      {{"4"}, readable, "",
       "user ivanov: codepregen 4, generation, ended: a failure shown to the operator (exit "
       "status 1)"},
      {{"6", "/verify"}, readable, "",
       "user ivanov: codepregen 6 /verify, check, ended: every rule checked, none broken (exit "
       "status 0)"},
      {{"6", "/verify", "/max"}, [](FakeDataModule&) {}, "",
       "user ivanov: codepregen 6 /verify /max, check, ended: database could not be read (exit "
       "status 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    log_.lines.clear();
    console_.input = {c.input};
    Run(c.args, c.set_up);
    EXPECT_EQ(log_.lines, std::vector<std::string>{c.line});
  }
  // The usage and the version are no runs.
  log_.lines.clear();
  Run({"--help"});
  Run({"--version"});
  EXPECT_TRUE(log_.lines.empty());
}

// A stop request, the memory limit and an exception that is no failure of
// the program's: the same one line.
TEST_F(RunRecordTest, RunsThatEndOtherwiseAreRecordedToo) {
  test_support::FakeStopSignals stop;
  stop.request_on_defer = kExitTerminate;
  platform_.stop = &stop;
  console_.input = {""};
  EXPECT_EQ(Run({"7", "/local", "1"}), kExitTerminate);
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_NE(log_.lines[0].find("ended: stopped by SIGTERM (exit status 143)"), std::string::npos)
      << log_.lines[0];

  log_.lines.clear();
  ReproducibleRandom random(&clock_);
  EXPECT_THROW(RunProgram({"7"}, platform_,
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
  Run({"5", "/local", "31337"});
  Run({"5", "/verify"}, [](FakeDataModule& dm) {
    dm.readable = true;
    dm.pins = {0x97531};
    dm.keys = "77";
    dm.path = "dbhost:/srv/secret-path.fdb";
  });
  Run({"5\x07" "5"});
  ASSERT_EQ(log_.lines.size(), 3u);
  for (const std::string& line : log_.lines) {
    for (const char* secret :
         {"31337", "97531", "77", "secret-path", "12a45", "\x1b", "\x07"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
    }
  }
  EXPECT_EQ(log_.lines[0].rfind("user op\\x1b[2J: codepregen 5 /local,", 0), 0u) << log_.lines[0];
  EXPECT_NE(log_.lines[2].find("codepregen 5\\x075,"), std::string::npos) << log_.lines[2];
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
  request.length_text = std::string(100000, '9');
  EXPECT_EQ(RunRecordLine("ivanov", request, RunFacts(), kExitFailure),
            "user ivanov: codepregen 999999999999999999999999..., generation, ended: a failure "
            "shown to the operator (exit status 1)");
}

}  // namespace
}  // namespace codepregen
