// The exit statuses as the operator and the administrator meet them: the
// usage lists each status of the one table once, with its meaning, and the
// system log's line tells every status apart by its words. The README's and
// the manual page's tables are held to the usage by the manual page test.
#include "platform/exit_status.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "entry/program.h"
#include "entry/run_record.h"
#include "tests/platform_fixture.h"

namespace codepregen {
namespace {

using ExitStatusTest = test_support::FakePlatformTest;

// The usage's "Exit status:" part: each status with its first line.
std::map<int, std::string> UsageStatuses(const std::string& usage) {
  std::map<int, std::string> statuses;
  std::istringstream lines(usage.substr(usage.find("\nExit status:\n")));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || !isdigit(line[2])) continue;
    const size_t end = line.find(' ', 2);
    const int status = std::stoi(line.substr(2, end - 2));
    EXPECT_TRUE(statuses.emplace(status, line.substr(line.find_first_not_of(' ', end))).second)
        << "status " << status << " is listed twice";
  }
  return statuses;
}

TEST_F(ExitStatusTest, TheUsageListsEveryStatusOnceWithItsMeaning) {
  ASSERT_EQ(RunWithModule({"--help"}), kExitStopped);
  ASSERT_EQ(console_.lines.size(), 1u);
  const std::string& usage = console_.lines[0];
  const std::map<int, std::string> listed = UsageStatuses(usage);
  std::set<int> in_table;
  for (const ExitStatusMeaning& meaning : kExitStatuses) {
    SCOPED_TRACE(meaning.status);
    EXPECT_TRUE(in_table.insert(meaning.status).second) << "twice in the table";
    const std::string first_line =
        std::string(meaning.usage).substr(0, std::string(meaning.usage).find('\n'));
    ASSERT_EQ(listed.count(meaning.status), 1u) << usage;
    EXPECT_EQ(listed.at(meaning.status), first_line);
  }
  EXPECT_EQ(listed.size(), in_table.size()) << usage;
  // Each line fits a terminal of 80 columns.
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
}

TEST(ExitStatusLogTest, TheSystemLogsLineTellsEveryStatusApart) {
  RunRequest generation;
  generation.mode = RunRequest::Mode::kGenerate;
  generation.length_text = "8";
  RunRequest check = generation;
  check.mode = RunRequest::Mode::kVerify;
  RunRequest status = generation;
  status.mode = RunRequest::Mode::kStatus;
  std::set<std::string> endings;
  for (const ExitStatusMeaning& meaning : kExitStatuses) {
    SCOPED_TRACE(meaning.status);
    const std::string tail = " (exit status " + std::to_string(meaning.status) + ")";
    const std::string line = RunRecordLine("ivanov", generation, RunFacts(), meaning.status);
    EXPECT_EQ(line, "user ivanov: codepregen 8, generation, ended: " + std::string(meaning.ending) +
                        tail);
    EXPECT_TRUE(endings.insert(meaning.ending).second) << "two statuses end in the same words";
    const char* check_ending = meaning.check_ending ? meaning.check_ending : meaning.ending;
    EXPECT_EQ(
        RunRecordLine("ivanov", check, RunFacts(), meaning.status),
        "user ivanov: codepregen 8 /verify, check, ended: " + std::string(check_ending) + tail);
    const char* reading_ending = meaning.reading_ending ? meaning.reading_ending : meaning.ending;
    EXPECT_EQ(
        RunRecordLine("ivanov", status, RunFacts(), meaning.status),
        "user ivanov: codepregen 8 /status, status, ended: " + std::string(reading_ending) + tail);
  }
  // A status outside the table is still shown, by its number.
  EXPECT_EQ(RunRecordLine("ivanov", generation, RunFacts(), 77),
            "user ivanov: codepregen 8, generation, ended: exit status 77 (exit status 77)");
}

}  // namespace
}  // namespace codepregen
