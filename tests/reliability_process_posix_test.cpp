// Generator processes sharing one code list file: started together, killed
// at random moments (also half-way through an append), and blocked on the
// lock. The file must always hold whole records, none lost and none twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>

#include "generation/code_list_file.h"
#include "platform/platform.h"
#include "tests/reliability_support.h"

namespace codepregen::test_support {
namespace {

constexpr int kLen = 5;
constexpr size_t kRecord = kLen + 1;
const std::vector<std::string> kLocalRun = {"5", "/local", "1"};

// Repetitions: the default keeps CI short; set CODEPREGEN_RELIABILITY_ROUNDS
// for a longer soak.
int Rounds(int ci_default) {
  const char* text = std::getenv("CODEPREGEN_RELIABILITY_ROUNDS");
  int rounds = text ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : ci_default;
}

std::string InstallVerifier(const TempDir& dir) {
  std::string target = dir.File("verify");
  WriteFile(target, ReadFile(CODEPREGEN_BINARY));
  chmod(target.c_str(), 0755);
  return target;
}

// A complete run of the release program in |dir|; checks that it loads
// the file and leaves it whole, with exactly its own codes added.
void RunVerifier(const TempDir& dir, const std::string& what) {
  const std::string file = dir.File("Codes5.lst");
  const std::string before = ReadFileIfMade(file);
  const size_t records_before = before.size() / kRecord;
  BackgroundProcess run(InstallVerifier(dir), kLocalRun, LocalOnly(dir));
  run.Type("\n\n");
  run.CloseInput();
  // A lock left behind by a dead process would hold this run forever.
  ASSERT_EQ(run.WaitAtMost(60000), 0) << what << "\n" << run.out << run.err;
  if (records_before > 0) {
    EXPECT_NE(
        run.out.find("Reading " + std::to_string(records_before) + " previosly pregenerated codes"),
        std::string::npos)
        << what << "\n"
        << run.out;
  }
  EXPECT_EQ(ExistingCount(run.out), static_cast<long>(records_before) + 1) << what;
  const std::string after = ReadFile(file);
  if (AppendedByRun(run.out) == 0 && before.size() % kRecord != 0) {
    // A run into a list the killed runs saturated may find no code, and
    // then never appends: the tail stays for the next append to cut off.
    EXPECT_EQ(after, before) << what;
    return;
  }
  ASSERT_EQ(RecordProblem(after, kLen), "") << what;
  // Whole records before the run stay as they were; a trailing piece of a
  // record is cut off and the new records start on its boundary.
  EXPECT_EQ(after.compare(0, records_before * kRecord, before, 0, records_before * kRecord), 0)
      << what;
  EXPECT_EQ(after.size() / kRecord, records_before + static_cast<size_t>(AppendedByRun(run.out)))
      << what;
}

TEST(ReliabilityProcessTest, KilledAtRandomMomentsTheFileStaysWholeAndTheNextRunGoesOn) {
  const int folders = Rounds(8);
  const int kills_per_folder = 3;
  const std::map<std::string, std::string> slow = {{"CODEPREGEN_TEST_APPEND_DELAY_US", "20"}};

  // How long an undisturbed run takes before its append starts and for the
  // append, to spread the kills over both.
  double before_ms = 0, append_ms = 0;
  size_t full_records;
  {
    TempDir dir;
    const std::string file = dir.File("Codes5.lst");
    const std::string program = InstallFaultyProgram(dir);
    auto start = std::chrono::steady_clock::now();
    BackgroundProcess run(program, kLocalRun, LocalOnly(dir, slow));
    run.Type("\n");
    while (FileSize(file) == 0 && run.Running()) run.Pump(1);
    before_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(run.WaitForOutput("Stopped. ", 120000)) << run.out << run.err;
    append_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count() -
                before_ms;
    full_records = FileSize(file) / kRecord;
  }

  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> share(0, 1.1);
  int before_append = 0, inside_record = 0, between_records = 0, after_stop = 0;
  long lost_or_twice = 0;
  for (int f = 0; f < folders; ++f) {
    TempDir dir;
    const std::string program = InstallFaultyProgram(dir);
    const std::string file = dir.File("Codes5.lst");
    std::string kept;  // the whole records so far; no later run may alter them
    for (int k = 0; k < kills_per_folder; ++k) {
      // One kill in four comes while the program starts, loads and
      // generates; the others once its append has begun, spread over what
      // is left to append (less after a killed run).
      const bool early = random() % 4 == 0;
      const double left =
          std::max(0.05, 1.0 - static_cast<double>(kept.size() / kRecord) / full_records);
      const int at_ms = static_cast<int>(share(random) * (early ? before_ms : append_ms * left));
      const std::string what = "seed " + std::to_string(seed) + ", folder " + std::to_string(f) +
                               ", kill " + std::to_string(k) + " " + std::to_string(at_ms) +
                               " ms after " + (early ? "the start" : "the append began");
      BackgroundProcess run(program, kLocalRun, LocalOnly(dir, slow));
      run.Type("\n");  // yes to local mode; the final Enter never comes
      if (!early) {
        while (FileSize(file) <= kept.size() && run.Running() &&
               run.out.find("Stopped. ") == std::string::npos) {
          run.Pump(1);
        }
      }
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(at_ms);
      while (std::chrono::steady_clock::now() < deadline) run.Pump(1);
      run.Kill(SIGKILL);
      run.Wait();
      ASSERT_EQ(run.signal_, SIGKILL) << what << "\n" << run.out << run.err;

      const std::string bytes = ReadFileIfMade(file);
      const size_t whole = bytes.size() - bytes.size() % kRecord;
      if (run.out.find("Stopped. ") != std::string::npos) {
        ++after_stop;
      } else if (bytes.size() == kept.size()) {
        ++before_append;
      } else if (whole != bytes.size()) {
        ++inside_record;
      } else {
        ++between_records;
      }
      ASSERT_GE(bytes.size(), kept.size()) << what;
      EXPECT_EQ(bytes.compare(0, kept.size(), kept), 0) << what;
      ASSERT_EQ(RecordProblem(bytes.substr(0, whole), kLen), "") << what;
      kept = bytes.substr(0, whole);
    }
    RunVerifier(dir, "seed " + std::to_string(seed) + ", folder " + std::to_string(f));
    // Every run loaded all whole records before it, so no two records may
    // be closer than two digits: a record written twice would be.
    long close = CloseCodes(RecordCodes(ReadFile(file), kLen), kLen);
    lost_or_twice += close;
    EXPECT_EQ(close, 0) << "folder " << f;
  }
  std::cout << "kills: " << folders * kills_per_folder << " (before the append " << before_append
            << ", inside a record " << inside_record << ", between records " << between_records
            << ", after \"Stopped. \" " << after_stop << "), undisturbed run " << before_ms
            << " ms + append " << append_ms << " ms, seed " << seed
            << ", close or repeated records " << lost_or_twice << "\n";
  // The slowed-down append takes most of a run: kills must have hit it.
  EXPECT_GT(inside_record + between_records, 0);
}

TEST(ReliabilityProcessTest, FourProcessesTogetherAppendWholeRecordsNoneNearAnother) {
  // Each round starts from an empty file: a first wave of four processes
  // fills the code space together, each run saturating it as it sees it, a
  // second wave loads the result together and appends what little room is
  // left. Whatever the order of their appends, no two records may end up
  // within one digit of each other.
  const int rounds = Rounds(4);
  struct Variant {
    const char* name;
    bool faulty;  // appends slowed down and cut into pieces
  } variants[] = {{"release build", false}, {"slowed appends", true}};
  for (const Variant& variant : variants) {
    size_t processes = 0, total_records = 0;
    for (int round = 0; round < rounds; ++round) {
      TempDir dir;
      const std::string program = variant.faulty ? InstallFaultyProgram(dir) : InstallProgram(dir);
      std::map<std::string, std::string> env;
      if (variant.faulty) env["CODEPREGEN_TEST_APPEND_DELAY_US"] = "20";
      const std::string file = dir.File("Codes5.lst");
      size_t records = 0;
      for (int wave = 0; wave < 2; ++wave) {
        const std::string what = std::string(variant.name) + ", round " + std::to_string(round) +
                                 ", wave " + std::to_string(wave);
        std::vector<std::unique_ptr<BackgroundProcess>> runs;
        for (int p = 0; p < 4; ++p) {
          runs.push_back(
              std::make_unique<BackgroundProcess>(program, kLocalRun, LocalOnly(dir, env)));
        }
        for (auto& run : runs) {
          run->Type("\n\n");
          run->CloseInput();
        }
        // A run's last status line counts beyond its start the codes it
        // accepted and those of the others' it took in; it appended those of
        // its own that no code of the others' came within one digit of
        // first. So the file grows by less than their sum.
        size_t counted = 0;
        for (auto& run : runs) {
          ASSERT_EQ(run->WaitAtMost(120000), 0) << what << "\n" << run->out << run->err;
          EXPECT_EQ(run->out.find("OsFailure"), std::string::npos) << what << run->out;
          long own = AppendedByRun(run->out);
          ASSERT_GE(own, 0) << what << run->out;
          counted += static_cast<size_t>(own);
        }
        processes += runs.size();
        const std::string bytes = ReadFile(file);
        ASSERT_EQ(RecordProblem(bytes, kLen), "") << what;
        EXPECT_EQ(CloseCodes(RecordCodes(bytes, kLen), kLen), 0) << what;
        EXPECT_LE(bytes.size() / kRecord, records + counted) << what;
        if (wave == 0) {
          EXPECT_GT(bytes.size(), 0u) << what;
        }
        records = bytes.size() / kRecord;
      }
      RunVerifier(dir, std::string(variant.name) + ", round " + std::to_string(round));
      total_records += records;
    }
    std::cout << variant.name << ": " << rounds << " rounds, " << processes << " processes, "
              << total_records << " records\n";
  }
}

// Holds the generators' lock of 5-digit codes in |dir| from the test itself.
class HeldLock {
 public:
  explicit HeldLock(const TempDir& dir)
      : lock_(SystemPlatform().locks->Open(CodeListLockName(kLen), dir.File("Codes5.lst"))) {
    lock_->Acquire();
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (held_) lock_->Release();
    held_ = false;
  }

 private:
  std::unique_ptr<NamedLock> lock_;
  bool held_ = true;
};

TEST(ReliabilityProcessTest, ASecondProcessWaitsForTheLockBeforeReading) {
  TempDir dir;
  auto held = std::make_unique<HeldLock>(dir);
  BackgroundProcess run(InstallProgram(dir), kLocalRun, LocalOnly(dir));
  run.Type("\n\n");
  run.CloseInput();
  ASSERT_TRUE(run.WaitForOutput("Data Base closed", 30000)) << run.out << run.err;
  run.Pump(500);
  EXPECT_TRUE(run.Running());
  EXPECT_EQ(run.out.find("Opening pregenerated codes file"), std::string::npos) << run.out;
  held.reset();
  EXPECT_EQ(run.WaitAtMost(60000), 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Stopped. "), std::string::npos) << run.out;
}

TEST(ReliabilityProcessTest, ASecondProcessWaitsWhileTheFirstAppendsAndThenReadsAllOfIt) {
  TempDir dir;
  const std::string file = dir.File("Codes5.lst");
  // 400 µs per half record stretch the append of some 6,000 records to about
  // five seconds, long enough for the second run to start on a busy machine.
  BackgroundProcess first(InstallFaultyProgram(dir), kLocalRun,
                          LocalOnly(dir, {{"CODEPREGEN_TEST_APPEND_DELAY_US", "400"}}));
  first.Type("\n");
  // The first run is inside its append once records start to arrive.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (FileSize(file) == 0 && std::chrono::steady_clock::now() < deadline) first.Pump(1);
  ASSERT_GT(FileSize(file), 0u) << first.out << first.err;

  BackgroundProcess second(InstallVerifier(dir), kLocalRun, LocalOnly(dir));
  second.Type("\n\n");
  second.CloseInput();
  ASSERT_TRUE(second.WaitForOutput("Data Base closed", 30000)) << second.out << second.err;
  second.Pump(300);
  const uint64_t growing = FileSize(file);
  EXPECT_EQ(second.out.find("Opening pregenerated codes file"), std::string::npos)
      << "read while the file was still being appended";

  ASSERT_TRUE(first.WaitForOutput("Stopped. ", 120000)) << first.out << first.err;
  const uint64_t complete = FileSize(file);
  EXPECT_GT(complete, growing);
  const long written = AppendedByRun(first.out);
  // The second run takes the lock the moment the first lets go of it, so by
  // now it may have appended its own codes too; the exact count is checked
  // once both have ended.
  ASSERT_GE(complete, static_cast<uint64_t>(written) * kRecord);
  ASSERT_EQ(second.WaitAtMost(60000), 0) << second.out << second.err;
  EXPECT_NE(second.out.find("Reading " + std::to_string(written) + " previosly pregenerated codes"),
            std::string::npos)
      << second.out;
  const std::string bytes = ReadFile(file);
  EXPECT_EQ(RecordProblem(bytes, kLen), "");
  EXPECT_EQ(bytes.size() / kRecord, static_cast<size_t>(written + AppendedByRun(second.out)));
  EXPECT_EQ(CloseCodes(RecordCodes(bytes, kLen), kLen), 0);
}

}  // namespace
}  // namespace codepregen::test_support
