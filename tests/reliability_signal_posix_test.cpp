// Generator processes stopped by the operator's signals: Ctrl+C, SIGTERM from
// a service manager, a closed terminal. While the run generates, a signal
// ends it after a last report that saves every accepted code; before the
// file is loaded and once everything is saved, it ends the process at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "generation/code_list_file.h"
#include "platform/platform.h"
#include "tests/reliability_support.h"

namespace codepregen::test_support {
namespace {

// 10-digit codes: the run never saturates, so only a signal ends it.
constexpr int kLen = 10;
constexpr size_t kRecord = kLen + 1;
const std::vector<std::string> kEndlessRun = {"10", "/local", "1"};

struct StopSignal {
  const char* name;
  int number;
  int exit_status;
};
const StopSignal kStopSignals[] = {
    {"SIGINT", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}};

int StatusLineCount(const std::string& output) {
  int count = 0;
  for (const std::string& line : Lines(output)) {
    if (line.size() >= 37 && line[2] == '.' && line[5] == '.' && line[8] == ' ') ++count;
  }
  return count;
}

// Checks the file a stopped run left: whole records, every code the run
// accepted (the count in its last status line), none closer than two digits.
void ExpectEveryAcceptedCodeSaved(const std::string& file, const BackgroundProcess& run,
                                  const std::string& what) {
  const std::string bytes = ReadFile(file);
  ASSERT_EQ(RecordProblem(bytes, kLen), "") << what;
  const long accepted = AppendedByRun(run.out);
  EXPECT_GT(accepted, 0) << what << "\n" << run.out;
  EXPECT_EQ(static_cast<long>(bytes.size() / kRecord), accepted) << what;
  EXPECT_EQ(CloseCodes(RecordCodes(bytes, kLen), kLen), 0) << what;
}

// Starts an endless run in |dir| and waits until it generates.
std::unique_ptr<BackgroundProcess> StartGenerating(const TempDir& dir, const std::string& program,
                                                   std::map<std::string, std::string> env = {}) {
  auto run = std::make_unique<BackgroundProcess>(program, kEndlessRun, LocalOnly(dir, env));
  run->Type("\n");  // yes to local mode; the final Enter never comes
  EXPECT_TRUE(run->WaitForOutput(". Starting generation...", 30000)) << run->out << run->err;
  return run;
}

TEST(ReliabilitySignalTest, ASignalWhileGeneratingSavesEveryAcceptedCodeAndEndsWithItsStatus) {
  for (const StopSignal& stop : kStopSignals) {
    SCOPED_TRACE(stop.name);
    TempDir dir;
    auto run = StartGenerating(dir, InstallProgram(dir));
    // Well before the first report, 5 s in: every accepted code is pending.
    run->Pump(300);
    run->Kill(stop.number);
    // The process ends by itself, without the operator's Enter.
    ASSERT_EQ(run->WaitAtMost(30000), stop.exit_status) << run->out << run->err;
    EXPECT_EQ(run->signal_, 0);
    const std::vector<std::string> lines = Lines(run->out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.back(), "Stopped. ");
    EXPECT_EQ(lines[lines.size() - 2].rfind("Keys full: 0 of ", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines[lines.size() - 4], "  Date  |  Time  |  Codes |  Err100  !  Err1000");
    EXPECT_EQ(StatusLineCount(run->out), 1) << run->out;
    EXPECT_EQ(run->out.find("OsFailure"), std::string::npos) << run->out;
    ExpectEveryAcceptedCodeSaved(dir.File("Codes10.lst"), *run, stop.name);
  }
}

TEST(ReliabilitySignalTest, FurtherSignalsDuringTheLastAppendDoNotCutItShort) {
  TempDir dir;
  const std::string file = dir.File("Codes10.lst");
  // 20 µs per half record (more with the system's timer slack): the codes
  // of a twentieth of a second of generating take a second or more to
  // append. A twentieth of its own processor time, not of the wall clock: on
  // a busy machine 50 ms may give the run no time at all to generate.
  auto run =
      StartGenerating(dir, InstallFaultyProgram(dir), {{"CODEPREGEN_TEST_APPEND_DELAY_US", "20"}});
  run->PumpForCpu(0.05);
  run->Kill(SIGTERM);
  // Inside the last append once records start to arrive.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (FileSize(file) == 0 && run->Running() && std::chrono::steady_clock::now() < deadline) {
    run->Pump(1);
  }
  ASSERT_TRUE(run->Running()) << "the append ended before the test could interrupt it\n"
                              << run->out << run->err;
  for (int second : {SIGINT, SIGHUP, SIGTERM}) {
    run->Kill(second);
    run->Pump(20);
  }
  const uint64_t interrupted_at = FileSize(file);
  ASSERT_EQ(run->WaitAtMost(60000), 143) << "the first signal's status\n" << run->out << run->err;
  EXPECT_GT(FileSize(file), interrupted_at) << "the append went on after the signals";
  EXPECT_EQ(Lines(run->out).back(), "Stopped. ");
  ExpectEveryAcceptedCodeSaved(file, *run, "after four signals");
  std::cout << "last append: " << FileSize(file) / kRecord << " records, "
            << interrupted_at / kRecord << " of them in the file at the further signals\n";
}

TEST(ReliabilitySignalTest, AReaderOfTheOutputGoneWithTheSignalDoesNotCostTheCodes) {
  // Ctrl+C in a terminal also ends a tee or pager that reads the output:
  // the last status line then goes to a closed pipe.
  TempDir dir;
  auto run = StartGenerating(dir, InstallProgram(dir));
  run->Pump(300);
  run->CloseOutput();
  run->Kill(SIGINT);
  ASSERT_EQ(run->WaitAtMost(30000), 130) << "signal " << run->signal_;
  const std::string bytes = ReadFile(dir.File("Codes10.lst"));
  EXPECT_EQ(RecordProblem(bytes, kLen), "");
  EXPECT_GT(bytes.size(), 0u) << "the pending codes were lost";
  EXPECT_EQ(CloseCodes(RecordCodes(bytes, kLen), kLen), 0);
}

// Holds the generators' lock of |len|-digit codes in |dir| from the test.
class HeldLock {
 public:
  HeldLock(const TempDir& dir, int len)
      : lock_(SystemPlatform().locks->Open(CodeListLockName(len),
                                           CodeListFileName(dir.path(), len))) {
    lock_->Acquire();
  }
  ~HeldLock() { Release(); }
  // What a generator's long append tells the waiters between its steps.
  void Work() { lock_->Working(false); }
  void Release() {
    if (held_) lock_->Release();
    held_ = false;
  }

 private:
  std::unique_ptr<NamedLock> lock_;
  bool held_ = true;
};

TEST(ReliabilitySignalTest, ASignalWhileWaitingForTheLockEndsTheRunAtOnce) {
  for (const StopSignal& stop : kStopSignals) {
    SCOPED_TRACE(stop.name);
    TempDir dir;
    HeldLock held(dir, kLen);
    BackgroundProcess run(InstallProgram(dir), kEndlessRun, LocalOnly(dir));
    run.Type("\n");
    ASSERT_TRUE(run.WaitForOutput("Data Base closed", 30000)) << run.out << run.err;
    // It says what it waits for.
    ASSERT_TRUE(run.WaitForOutput(
        "Waiting for the lock " + dir.File("muCodePreGenFile10") + ", held by another process\n",
        30000))
        << run.out << run.err;
    ASSERT_TRUE(run.Running());
    run.Kill(stop.number);
    // With the lock still held by the test: it did not wait for it.
    ASSERT_EQ(run.WaitAtMost(10000), stop.exit_status) << run.out << run.err;
    EXPECT_EQ(run.out.find("Opening pregenerated codes file"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Stopped. "), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir.File("Codes10.lst")));
  }
}

// Another member takes the lock while the run generates (read access to the
// lock file is enough) and keeps it.
TEST(ReliabilitySignalTest, ALockHeldByAnotherMemberIsToldAndAStopEndsTheWaitWithStatus6) {
  TempDir dir;
  const std::string file = dir.File("Codes10.lst");
  auto run = StartGenerating(dir, InstallProgram(dir));
  HeldLock held(dir, kLen);
  // The first status line (5 s in) waits for the lock and says so.
  ASSERT_TRUE(run->WaitForOutput(
      "Waiting for the lock " + dir.File("muCodePreGenFile10") + ", held by another process\n",
      30000))
      << run->out << run->err;
  ASSERT_EQ(StatusLineCount(run->out), 1) << run->out;
  run->Kill(SIGTERM);
  // Waits ten seconds more, as for another generator's append, and says so;
  // then ends without the lock: the codes are lost, and the status says so.
  ASSERT_TRUE(run->WaitForOutput("Stopping: waiting for the lock " +
                                     dir.File("muCodePreGenFile10") +
                                     " while its holder is at work, at most 10 seconds without; "
                                     "stop again to give up\n",
                                 10000))
      << run->out << run->err;
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(run->WaitAtMost(30000), 6) << run->out << run->err;
  EXPECT_GE(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(9));
  const std::string refusal = "Блокировка " + dir.File("muCodePreGenFile10") +
                              " занята другим процессом; ожидание прервано остановкой";
  EXPECT_NE(run->out.find("LockWaitStopped " + refusal + "\n"), std::string::npos) << run->out;
  const std::vector<std::string> lines = Lines(run->out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "Stopped. ");
  const std::string unsaved = "Не удалось сохранить принятые коды (";
  ASSERT_EQ(lines[lines.size() - 2].rfind(unsaved, 0), 0u) << run->out;
  EXPECT_NE(lines[lines.size() - 2].find(") в файле кодов " + file + ": " + refusal),
            std::string::npos)
      << lines[lines.size() - 2];
  EXPECT_EQ(FileSize(file), 0u);
}

// The holder is another generator whose append (a catch-up of millions of
// others' records, then the write) lasts longer than the ten seconds: it
// tells of its work, and the run being stopped waits for it and then saves
// every code, as runs stopped together must.
TEST(ReliabilitySignalTest, ARunBeingStoppedWaitsForAHolderAtWorkAndSavesEveryCode) {
  TempDir dir;
  const std::string file = dir.File("Codes10.lst");
  auto run = StartGenerating(dir, InstallProgram(dir));
  HeldLock held(dir, kLen);
  ASSERT_TRUE(run->WaitForOutput(
      "Waiting for the lock " + dir.File("muCodePreGenFile10") + ", held by another process\n",
      30000))
      << run->out << run->err;
  run->Kill(SIGTERM);
  ASSERT_TRUE(run->WaitForOutput("Stopping: waiting for the lock ", 10000)) << run->out << run->err;
  // 15 s of work, told five times a second.
  for (int step = 0; step < 75; ++step) {
    held.Work();
    run->Pump(200);
    ASSERT_TRUE(run->Running()) << "gave up a holder at work after " << step * 200 << " ms\n"
                                << run->out << run->err;
  }
  held.Release();
  ASSERT_EQ(run->WaitAtMost(60000), 143) << run->out << run->err;
  EXPECT_EQ(run->out.find("Не удалось сохранить"), std::string::npos) << run->out;
  ExpectEveryAcceptedCodeSaved(file, *run, "after the holder's work");
  EXPECT_EQ(Lines(run->out).back(), "Stopped. ");
}

// A member appends millions of near-copies of the records in the file while
// another operator's run, under a small memory ceiling, is about to end: its
// last append compares its pending codes with all of them. That must cost a
// bounded multiple of reading them, in memory charged to the run, and end
// well within a service manager's patience, the lock free afterwards.
TEST(ReliabilitySignalTest, NearCopiesAppendedByAMemberCostTheLastAppendLittle) {
  constexpr int kLong = 12;
  constexpr size_t kLongRecord = kLong + 1;
  constexpr size_t kCopies = 4000000;
  TempDir dir;
  const std::string file = CodeListFileName(dir.path(), kLong);
  auto run = std::make_unique<BackgroundProcess>(
      InstallProgram(dir), std::vector<std::string>{"12", "/local", "1-5,7,64-70"},
      LocalOnly(dir, {{"CODEPREGEN_MEMORY_LIMIT", "400M"}}));
  run->Type("\n");
  ASSERT_TRUE(run->WaitForOutput("  Date  |", 60000)) << run->out << run->err;
  // The first status line's append has begun once the file grows; the lock
  // is the test's once it has ended.
  for (int waited = 0; FileSize(file) == 0 && waited < 30000; waited += 50) run->Pump(50);
  // A second more of codes pending, for the last append to compare: a
  // second of the run's own processor time, which a loaded machine may give
  // a run at its lowered priority only over many seconds (a wall-clock
  // second there left it no code to append).
  run->PumpForCpu(1.0);
  std::string before;
  {
    HeldLock held(dir, kLong);
    // Halted while the copies are made, so that a slow machine does not let
    // it run into its ceiling meanwhile; the signal waits for it to go on.
    run->Kill(SIGSTOP);
    before = ReadFile(file);
    ASSERT_GT(before.size(), kLongRecord * 1000) << run->out;
    // Each a record of the file with one digit changed.
    const size_t records = before.size() / kLongRecord;
    std::string copies(kCopies * kLongRecord, '\0');
    for (size_t i = 0; i < kCopies; ++i) {
      char* copy = &copies[i * kLongRecord];
      std::memcpy(copy, &before[(i % records) * kLongRecord], kLongRecord);
      char& digit = copy[(i / records) % kLong];
      digit = static_cast<char>('0' + (digit - '0' + 1 + i % 9) % 10);
    }
    before += copies;
    WriteFile(file, before);
    chmod(file.c_str(), 0660);
  }
  run->Kill(SIGTERM);
  run->Kill(SIGCONT);
  const auto signalled = std::chrono::steady_clock::now();
  const int status = run->WaitAtMost(180000);
  const auto took = std::chrono::steady_clock::now() - signalled;
#if defined(__SANITIZE_ADDRESS__)
  // An unoptimised build under the sanitizers compares some ten times slower.
  EXPECT_LT(took, std::chrono::seconds(150));
#else
  EXPECT_LT(took, std::chrono::seconds(30));
#endif
  // Still generating when stopped: its own ceiling was not reached first.
  ASSERT_EQ(run->out.find("Memory limit of"), std::string::npos) << run->out;
  ASSERT_EQ(status, 143) << run->out << run->err;
  EXPECT_EQ(run->out.find("Не удалось сохранить"), std::string::npos) << run->out;
  // The lock is free, and the run's codes after the copies come near none.
  HeldLock free_now(dir, kLong);
  const std::string after = ReadFile(file);
  ASSERT_EQ(after.compare(0, before.size(), before), 0);
  ASSERT_EQ(RecordProblem(after, kLong), "");
  const std::vector<CodeValue> all = RecordCodes(after, kLong);
  const std::vector<CodeValue> old(all.begin(), all.begin() + before.size() / kLongRecord);
  const long new_codes = static_cast<long>(all.size() - old.size());
  EXPECT_GT(new_codes, 0);
  EXPECT_EQ(CloseCodes(all, kLong), CloseCodes(old, kLong)) << "a new code near an old one";
  std::cout << "last append after " << kCopies
            << " near-copies: " << std::chrono::duration<double>(took).count() << " s, "
            << new_codes << " codes appended\n";
}

// The stop comes first, while the lock is free; then another member takes
// the lock before the last append can: the run waits for it, says so, and
// a further signal gives up at once, while the holder letting go within the
// ten seconds saves every code.
TEST(ReliabilitySignalTest, TheLastAppendWaitsForAHeldLockUntilItIsFreeOrAFurtherSignal) {
  for (const bool further_signal : {true, false}) {
    SCOPED_TRACE(further_signal ? "a further signal" : "the holder lets go");
    TempDir dir;
    const std::string file = dir.File("Codes10.lst");
    // Before the first status line (5 s in): every accepted code is pending.
    auto run = StartGenerating(dir, InstallProgram(dir));
    auto held = std::make_unique<HeldLock>(dir, kLen);
    run->Kill(SIGTERM);
    ASSERT_TRUE(run->WaitForOutput("Stopping: waiting for the lock " +
                                       dir.File("muCodePreGenFile10") +
                                       " while its holder is at work, at most 10 seconds without; "
                                       "stop again to give up\n",
                                   30000))
        << run->out << run->err;
    ASSERT_TRUE(run->Running());
    if (further_signal) {
      run->Kill(SIGINT);
      ASSERT_EQ(run->WaitAtMost(5000), 6) << run->out << run->err;
      EXPECT_NE(run->out.find("Не удалось сохранить принятые коды ("), std::string::npos);
      EXPECT_EQ(FileSize(file), 0u);
    } else {
      held.reset();
      ASSERT_EQ(run->WaitAtMost(60000), 143) << run->out << run->err;
      ExpectEveryAcceptedCodeSaved(file, *run, "after the holder let go");
    }
    EXPECT_EQ(Lines(run->out).back(), "Stopped. ");
  }
}

TEST(ReliabilitySignalTest, ASignalAtTheFinalWaitForEnterEndsTheProcessAtOnce) {
  // A 5-digit run saturates within a second and then waits for Enter. With
  // no byte allowed to be written (a file size limit of 0, its signal
  // ignored) every code stays unsaved, and the signal must not hide that.
  const struct Case {
    const char* name;
    const char* shell_prefix;
    int status;
  } cases[] = {
      {"every code saved", "", 130},
      {"no code saved", "ulimit -f 0; trap '' XFSZ; ", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string program = InstallProgram(dir);
    BackgroundProcess run("/bin/sh",
                          {"-c", std::string(c.shell_prefix) + "exec \"$0\" 5 /local 1", program},
                          LocalOnly(dir));
    run.Type("\n");
    ASSERT_TRUE(run.WaitForOutput("Stopped. ", 60000)) << run.out << run.err;
    run.Pump(300);
    ASSERT_TRUE(run.Running()) << "a normal run waits for Enter";
    run.Kill(SIGINT);
    ASSERT_EQ(run.WaitAtMost(10000), c.status) << run.out << run.err;
    const std::string bytes = ReadFile(dir.File("Codes5.lst"));
    EXPECT_EQ(RecordProblem(bytes, 5), "");
    if (c.status == 6) {
      EXPECT_EQ(bytes, "");
      EXPECT_NE(run.out.find("Не удалось сохранить принятые коды ("), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(static_cast<long>(bytes.size() / 6), AppendedByRun(run.out));
    }
  }
}

}  // namespace
}  // namespace codepregen::test_support
