// Generators of one length running at once in one folder, as the README
// invites operators to run them, and a folder on a file system that fills
// up. The code list file they leave is checked by a small check of the
// test's own, not by the program's distance index: every record whole, no
// two records within one digit of each other; and by the program's /verify.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "entry/program.h"
#include "tests/reliability_support.h"

namespace codepregen::test_support {
namespace {

// The summary of `codepregen LEN /verify` in |dir| without a database: a
// sound file checked without its settings key ends with the missing
// setting's status, and the near-record count is in the summary line.
std::string VerifyNearRecords(const TempDir& dir, const std::string& program, int len) {
  ChildResult check = RunChild(program, {std::to_string(len), "/verify"}, "", LocalOnly(dir));
  EXPECT_EQ(check.exit_status, kExitNoSetting) << check.out << check.err;
  const size_t at = check.out.find("near record ");
  if (at == std::string::npos) return "no summary: " + check.out;
  return check.out.substr(at, check.out.find_first_of(";\n", at) - at);
}

// Starts |count| runs of `LEN /local KEYS` in |dir| at once, answering the
// local-mode question as each comes up.
std::vector<std::unique_ptr<BackgroundProcess>> StartTogether(
    const TempDir& dir, const std::string& program, int count,
    const std::vector<std::string>& args) {
  std::vector<std::unique_ptr<BackgroundProcess>> runs;
  for (int i = 0; i < count; ++i) {
    runs.push_back(std::make_unique<BackgroundProcess>(program, args, LocalOnly(dir)));
  }
  for (auto& run : runs) run->Type("\n");
  return runs;
}

// Whole records, none within one digit of another, by the test's own check.
void ExpectSoundFile(const std::string& bytes, int len, const std::string& what) {
  EXPECT_GT(bytes.size(), 0u) << what;
  EXPECT_EQ(RecordProblem(bytes, len), "") << what;
  EXPECT_EQ(CloseCodes(RecordCodes(bytes, len), len), 0) << what;
}

TEST(GeneratorsTogetherTest, ThreeRunsToSaturationLeaveNoTwoCodesWithinOneDigit) {
  TempDir dir;
  const std::string program = InstallProgram(dir);
  auto runs = StartTogether(dir, program, 3, {"8", "/local", "1-3"});
  long counted = 0;
  for (auto& run : runs) {
    run->Type("\n");  // the Enter at the end
    run->CloseInput();
    ASSERT_EQ(run->WaitAtMost(120000), 0) << run->out << run->err;
    EXPECT_EQ(Lines(run->out).back(), "Stopped. ");
    EXPECT_EQ(run->out.find("OsFailure"), std::string::npos) << run->out;
    counted += AppendedByRun(run->out);
  }
  const std::string bytes = ReadFile(dir.File("Codes8.lst"));
  ExpectSoundFile(bytes, 8, "three runs of 8 digits");
  // Each run's last status line counts what it accepted and what it took
  // in of the others': more than the file can hold of them.
  const long records = static_cast<long>(bytes.size() / 9);
  EXPECT_LE(records, counted);
  EXPECT_EQ(VerifyNearRecords(dir, program, 8), "near record 0");
  std::cout << "records " << records << " of " << counted << " counted by the runs\n";
}

TEST(GeneratorsTogetherTest, TwoRunsOfTenDigitsStoppedBySignalsShareTheFile) {
  TempDir dir;
  const std::string program = InstallProgram(dir);
  auto runs = StartTogether(dir, program, 2, {"10", "/local", "1"});
  // The first is stopped a second into generating, before its first status
  // line (5 s in): its signal's last append writes what it accepted while
  // the other has not appended yet. The second, at its first status line,
  // takes in the first's codes and leaves out its own near them; then it
  // is stopped, and its last append does the same again. Neither stop can
  // meet the other run inside an append: a stopped run gives the lock ten
  // seconds, and the other's append of millions of codes after a catch-up
  // of as many may take longer on a busy machine, which ends the stopped
  // run with status 6 by design (tested on its own elsewhere).
  ASSERT_TRUE(runs[0]->WaitForOutput("Starting generation", 60000)) << runs[0]->out;
  runs[0]->Pump(1000);
  runs[0]->Kill(SIGTERM);
  ASSERT_EQ(runs[0]->WaitAtMost(60000), 143) << runs[0]->out << runs[0]->err;
  ASSERT_TRUE(runs[1]->WaitForOutput("  Date  |", 60000)) << runs[1]->out << runs[1]->err;
  runs[1]->Pump(500);
  runs[1]->Kill(SIGTERM);
  ASSERT_EQ(runs[1]->WaitAtMost(60000), 143) << runs[1]->out << runs[1]->err;
  for (auto& run : runs) {
    EXPECT_EQ(run->out.find("OsFailure"), std::string::npos) << run->out;
  }
  const std::string bytes = ReadFile(dir.File("Codes10.lst"));
  ExpectSoundFile(bytes, 10, "two runs of 10 digits");
  EXPECT_EQ(VerifyNearRecords(dir, program, 10), "near record 0");
  std::cout << "records " << bytes.size() / 11 << "\n";
}

// Two of the processors this test may use, as taskset names them: the runs
// share them as they would share a small server.
std::string TwoProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<int> found;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE && found.size() < 2; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) found.push_back(cpu);
    }
  }
  if (found.empty()) return "0";
  std::string list = std::to_string(found[0]);
  if (found.size() > 1) list += "," + std::to_string(found[1]);
  return list;
}

// Three 12-digit runs on two processors, stopped together (a shutdown, a
// service manager's stop): each run's last append waits for the others',
// which take in millions of records first, and every accepted code is
// saved. Stopped after their first status line, to keep the test short; the
// same after the second, with appends that each take in tens of millions,
// is measured by hand (docs/performance.md).
TEST(GeneratorsTogetherTest, ThreeRunsOfTwelveDigitsStoppedTogetherSaveEveryCode) {
  TempDir dir;
  const std::string program = InstallProgram(dir);
  std::vector<std::unique_ptr<BackgroundProcess>> runs;
  for (int i = 0; i < 3; ++i) {
    runs.push_back(std::make_unique<BackgroundProcess>(
        "/usr/bin/taskset",
        std::vector<std::string>{"-c", TwoProcessors(), program, "12", "/local", "1-5,7,64-70"},
        LocalOnly(dir)));
  }
  for (auto& run : runs) run->Type("\n");
  for (auto& run : runs) {
    ASSERT_TRUE(run->WaitForOutput("  Date  |", 60000)) << run->out << run->err;
  }
  // Each has printed its status line; some are in their append, the others
  // wait for the lock.
  for (auto& run : runs) {
    for (int waited = 0; waited < 30000; waited += 20) {
      const std::vector<std::string> lines = Lines(run->out);
      if (!lines.empty() && lines.back().size() >= 37 && lines.back()[2] == '.') break;
      run->Pump(20);
    }
  }
  for (auto& run : runs) run->Kill(SIGTERM);
  for (auto& run : runs) {
    EXPECT_EQ(run->WaitAtMost(120000), 143) << run->out << run->err;
    EXPECT_EQ(run->out.find("Не удалось сохранить"), std::string::npos) << run->out;
    EXPECT_EQ(run->out.find("LockWaitStopped"), std::string::npos) << run->out;
  }
  const std::string bytes = ReadFile(dir.File("Codes12.lst"));
  EXPECT_EQ(RecordProblem(bytes, 12), "");
  EXPECT_EQ(VerifyNearRecords(dir, program, 12), "near record 0");
  std::cout << "records " << bytes.size() / 13 << "\n";
}

// A private mount namespace with a small file system for the program's
// folder: only root may make one, and a container may forbid it.
bool CanMountInPrivateNamespace(std::string* why) {
  if (geteuid() != 0) {
    *why = "not root";
    return false;
  }
  ChildResult probe = RunChild("/usr/bin/unshare", {"-m", "true"}, "");
  if (probe.exit_status != 0) {
    *why = "unshare -m refused: " + probe.err;
    return false;
  }
  return true;
}

TEST(GeneratorsTogetherTest, AFullFileSystemEndsTheRunWithStatus6NamingTheFileAndTheReason) {
  std::string why;
  if (!CanMountInPrivateNamespace(&why)) GTEST_SKIP() << "no private mount namespace: " << why;
  TempDir dir;
  const std::string folder = dir.File("small/");
  const std::string out = dir.File("out/");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  // One megabyte of room; the program is bound into it from the build, so
  // that its own folder is the small one and it takes none of the room.
  // The run is in the background, so that its number can be given to the
  // test, which stops it; the list is copied out before the namespace goes.
  const std::string script =
      "set -e\n"
      "mount -t tmpfs -o size=1m codepregen-test '" +
      folder +
      "'\n"
      "touch '" +
      folder +
      "codepregen'\n"
      "mount --bind '" +
      std::string(CODEPREGEN_BINARY) + "' '" + folder +
      "codepregen'\n"
      "cd '" +
      folder +
      "'\n"
      "./codepregen 10 /local 5 &\n"
      "echo $! > '" +
      out +
      "pid'\n"
      "status=0; wait $! || status=$?\n"
      "echo $status > '" +
      out +
      "status'\n"
      "cp Codes10.lst '" +
      out + "'\n";
  BackgroundProcess shell("/usr/bin/unshare", {"-m", "sh", "-c", script}, LocalOnly(dir));
  shell.CloseInput();
  // The first status line's append finds the file system full.
  ASSERT_TRUE(shell.WaitForOutput("OsFailure ", 60000)) << shell.out << shell.err;
  const pid_t pid = static_cast<pid_t>(std::stol(ReadFile(out + "pid")));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_EQ(shell.WaitAtMost(60000), 0) << shell.out << shell.err;

  const std::string file = folder + "Codes10.lst";
  EXPECT_EQ(ReadFile(out + "status"), "6\n") << shell.out << shell.err;
  EXPECT_NE(shell.out.find("OsFailure Не удалось записать в файл кодов " + file +
                           ": No space left on device\n"),
            std::string::npos)
      << shell.out;
  const std::vector<std::string> lines = Lines(shell.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "Stopped. ");
  const std::string& unsaved = lines[lines.size() - 2];
  EXPECT_EQ(unsaved.rfind("Не удалось сохранить принятые коды (", 0), 0u) << unsaved;
  EXPECT_NE(unsaved.find(") в файле кодов " + file + ": No space left on device"),
            std::string::npos)
      << unsaved;
  // What fitted was saved, in whole records: nearly the whole megabyte.
  const std::string bytes = ReadFile(out + "Codes10.lst");
  ExpectSoundFile(bytes, 10, "a full file system");
  EXPECT_GT(bytes.size(), (1u << 20) - 8192);
  std::cout << "saved " << bytes.size() / 11 << " records; " << unsaved << "\n";
}

}  // namespace
}  // namespace codepregen::test_support
