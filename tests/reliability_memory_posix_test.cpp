// Runs of the program that meet a memory limit: a real address-space limit
// on the process (prlimit) and the operator's variable. The run must end
// with status 5 and every accepted code in the file, whole and apart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/reliability_support.h"

namespace codepregen::test_support {
namespace {

constexpr int kLen = 11;
// The demo database's key list: more keys than one bitmap serves, so the
// index grows with the codes as the table does.
const std::vector<std::string> kLocalRun = {"11", "/local", "1-5,7,64-70"};
constexpr uint64_t kMiB = uint64_t{1} << 20;

// The ceiling named in "Memory limit of N MiB (B bytes) reached with C
// codes", or 0 without such a line; |codes| gets C.
uint64_t CeilingLine(const std::string& output, long* codes) {
  for (const std::string& line : Lines(output)) {
    if (line.rfind("Memory limit of ", 0) != 0) continue;
    const size_t open = line.find(" MiB (");
    const size_t with = line.find(" bytes) reached with ");
    if (open == std::string::npos || with == std::string::npos) return 0;
    *codes = std::stol(line.substr(with + 21));
    return std::stoull(line.substr(open + 6, with - open - 6));
  }
  return 0;
}

TEST(ReliabilityMemoryTest, AtTheLimitTheRunEndsWithStatusFiveAndEveryCodeInTheFile) {
  const struct {
    const char* how;
    bool address_space;  // a limit of the process, otherwise the variable
    uint64_t bytes;
  } cases[] = {
      {"address-space limit", true, 128 * kMiB},
      {"CODEPREGEN_MEMORY_LIMIT", false, 24 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer maps terabytes of shadow memory: no address-space
    // limit leaves it room. The variable serves there.
    if (c.address_space) continue;
#endif
    TempDir dir;
    const std::string program = InstallProgram(dir);
    ChildResult run;
    if (c.address_space) {
      std::vector<std::string> args = {"--as=" + std::to_string(c.bytes), program};
      args.insert(args.end(), kLocalRun.begin(), kLocalRun.end());
      run = RunChild("/usr/bin/prlimit", args, "y\n\n", LocalOnly(dir));
    } else {
      run = RunChild(program, kLocalRun, "y\n\n",
                     LocalOnly(dir, {{"CODEPREGEN_MEMORY_LIMIT", "24M"}}));
    }
    ASSERT_EQ(run.exit_status, 5) << run.out << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Stopped. ");

    long codes = -1;
    const uint64_t ceiling = CeilingLine(run.out, &codes);
    if (c.address_space) {
      // The run saw the limit itself rather than running into it: its
      // ceiling lies below, by the margin and what the program holds.
      EXPECT_LT(ceiling, c.bytes - 64 * kMiB);
      EXPECT_GT(ceiling, c.bytes / 4);
    } else {
      EXPECT_EQ(ceiling, c.bytes);
    }
    EXPECT_EQ(codes, LastStatusCount(run.out));

    const std::string bytes = ReadFile(dir.File("Codes11.lst"));
    ASSERT_EQ(RecordProblem(bytes, kLen), "");
    // The sentinel counts in the status line, not in the file.
    EXPECT_EQ(static_cast<long>(bytes.size() / (kLen + 1)), LastStatusCount(run.out) - 1);
    const std::vector<CodeValue> records = RecordCodes(bytes, kLen);
    EXPECT_GT(records.size(), 100000u);
    EXPECT_EQ(CloseCodes(records, kLen), 0);
  }
}

TEST(ReliabilityMemoryTest, ACodeListFileLargerThanTheCeilingAllowsFailsBeforeGenerating) {
  TempDir dir;
  const std::string program = InstallProgram(dir);
  // A million records: the table alone needs 8.5 MiB for them.
  std::string bytes;
  bytes.reserve(1000000 * (kLen + 1));
  for (long i = 0; i < 1000000; ++i) {
    bytes += std::to_string(10000000000L + i * 7919);
    bytes += '\0';
  }
  const std::string file = dir.File("Codes11.lst");
  WriteFile(file, bytes);
  ChildResult run =
      RunChild(program, kLocalRun, "y\n\n", LocalOnly(dir, {{"CODEPREGEN_MEMORY_LIMIT", "6M"}}));
  EXPECT_EQ(run.exit_status, 5) << run.out << run.err;
  EXPECT_NE(
      run.err.find("Выданные PIN-коды и коды из файла не помещаются в память: нужно не менее "),
      std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("МБ, можно использовать 6 МБ"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Existing codes"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(file), bytes);
}

// A hostile or damaged list: a sparse file of ten million records of zero
// bytes, no disk used, every record malformed. The check counts them all
// and keeps the places of the first few only, so under an address-space
// limit that leaves room for the records' table but not for a place per
// record it ends with its summary and status 4, not with std::bad_alloc.
TEST(ReliabilityMemoryTest, ACheckOfAListOfNothingButBadRecordsKeepsNoPlacePerRecord) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow mappings need an unlimited address space";
#else
  TempDir dir;
  const std::string program = InstallProgram(dir);
  constexpr uint64_t kRecords = 10000000;
  const std::string file = dir.File("Codes14.lst");
  WriteFile(file, "");
  ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(kRecords * 15)), 0);
  // The table of the records takes 80 MB of it, the places of every bad
  // record would take as much again, more while they grow.
  const ChildResult run =
      RunChild("/usr/bin/prlimit", {"--as=" + std::to_string(224 * kMiB), program, "14", "/verify"},
               "", LocalOnly(dir));
  EXPECT_EQ(run.exit_status, 4) << run.out << run.err;
  EXPECT_EQ(run.err.find("bad_alloc"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("... 9999900 more violations not shown"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Records checked 10000000; violations: format 10000000, key not "
                         "checked, near PIN not checked, neighbour length not checked, near "
                         "record 0; issued PINs checked: no"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(FileSize(file), kRecords * 15);
#endif
}

TEST(ReliabilityMemoryTest, ABadLimitFailsNamingItBeforeTheDatabaseOrTheFile) {
  TempDir dir;
  const std::string program = InstallProgram(dir);
  ChildResult run = RunChild(program, kLocalRun, "y\n\n",
                             LocalOnly(dir, {{"CODEPREGEN_MEMORY_LIMIT", "1.5G\nStopped. "}}));
  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("CODEPREGEN_MEMORY_LIMIT: \"1.5G\\x0AStopped. \""), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("No Data Base"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Stopped. "), std::string::npos) << run.out;
  EXPECT_EQ(FileSize(dir.File("Codes11.lst")), 0u);
}

}  // namespace
}  // namespace codepregen::test_support
