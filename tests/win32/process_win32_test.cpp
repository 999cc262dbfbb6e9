// Thread priority, the program's path, the clocks and the secure generator.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/platform.h"

namespace codepregen::test_support {
namespace {

TEST(Win32ProcessTest, LowersTheCallingThreadToTheLowestNormalLevelButNeverRaisesIt) {
  struct Case {
    int started;
    int expected;
  } cases[] = {
      {THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_LOWEST},
      {THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_LOWEST},
      {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_LOWEST},
      {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_IDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.started);
    // On a thread of its own, so the test runner keeps its priority.
    int priority = 0;
    bool lowered = false;
    std::thread worker([&] {
      SetThreadPriority(GetCurrentThread(), c.started);
      lowered = SystemPlatform().process->LowerThreadPriority();
      priority = GetThreadPriority(GetCurrentThread());
    });
    worker.join();
    EXPECT_TRUE(lowered);
    EXPECT_EQ(c.expected, priority);
  }
  EXPECT_EQ(-2, THREAD_PRIORITY_LOWEST);
}

TEST(Win32ProcessTest, ProgramPathAndDirectoryNameThisProgram) {
  const std::string path = SystemPlatform().process->ProgramPath();
  const std::string dir = SystemPlatform().process->ProgramDirectory();
  ASSERT_GE(path.size(), 4u);
  EXPECT_EQ(".exe", path.substr(path.size() - 4));
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ('\\', dir.back());
  EXPECT_EQ(0u, path.find(dir));
  EXPECT_EQ(std::string::npos, path.find('\\', dir.size()));
}

// The folder the settings key names is compared as a folder: however it is
// written, the program's own folder is recognised, and no other.
TEST(Win32ProcessTest, TheProgramsFolderIsRecognisedHoweverItIsWritten) {
  Process& process = *SystemPlatform().process;
  const std::string dir = process.ProgramDirectory();
  std::string upper = dir;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  std::string slashes = dir;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  for (const std::string& same : {dir, dir.substr(0, dir.size() - 1), upper, slashes}) {
    EXPECT_TRUE(process.IsProgramDirectory(same)) << same;
  }
  char temp[MAX_PATH + 1];
  ASSERT_NE(0u, GetTempPathA(sizeof temp, temp));
  for (const std::string& other : {std::string(temp), dir + "no-such-folder\\", std::string()}) {
    EXPECT_FALSE(process.IsProgramDirectory(other)) << other;
  }
}

TEST(Win32ClockTest, TickCountCountsMilliseconds) {
  const uint32_t before = SystemPlatform().clock->TickCount();
  Sleep(200);
  const uint32_t elapsed = SystemPlatform().clock->TickCount() - before;
  EXPECT_GE(elapsed, 150u);
  EXPECT_LT(elapsed, 10000u);
}

TEST(Win32ClockTest, UtcTimeAgreesWithTheCRuntime) {
  const std::time_t now = std::time(nullptr);
  const CalendarTime utc = SystemPlatform().clock->UtcNow();
  std::tm expected = *std::gmtime(&now);
  const int got = (utc.hour * 60 + utc.minute) * 60 + utc.second;
  const int want = (expected.tm_hour * 60 + expected.tm_min) * 60 + expected.tm_sec;
  int difference = std::abs(got - want);
  difference = std::min(difference, 24 * 3600 - difference);  // midnight
  EXPECT_LE(difference, 5);
  EXPECT_EQ(expected.tm_year + 1900, utc.year);
  EXPECT_GE(utc.millisecond, 0);
  EXPECT_LE(utc.millisecond, 999);
}

TEST(Win32ClockTest, LocalTimeIsAValidCalendarTime) {
  const CalendarTime local = SystemPlatform().clock->LocalNow();
  EXPECT_GE(local.year, 2020);
  EXPECT_GE(local.month, 1);
  EXPECT_LE(local.month, 12);
  EXPECT_GE(local.day, 1);
  EXPECT_LE(local.day, 31);
  EXPECT_LE(local.hour, 23);
  EXPECT_LE(local.minute, 59);
  EXPECT_LE(local.second, 59);
}

TEST(Win32EntropyTest, FillsEveryByteAndNeverRepeats) {
  // Two fills of 4 KiB: equal ones, or a byte left at its initial value
  // in every position of a large buffer, would show a broken source.
  std::string first(4096, '\0'), second(4096, '\0');
  SystemPlatform().entropy->Fill(&first[0], first.size());
  SystemPlatform().entropy->Fill(&second[0], second.size());
  EXPECT_NE(first, second);
  int zeros = 0;
  for (char c : first) zeros += c == '\0';
  EXPECT_LT(zeros, 64);  // about 16 expected
}

}  // namespace
}  // namespace codepregen::test_support
