// Handing codes over on Windows: two exports at once meet at the list's
// mutex pair and hand over disjoint records; an export killed between its
// steps (TerminateProcess) hands nothing out twice; the batch file is
// created, never overwritten; the hand-off record is refused when something
// else stands in its place.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/wide_text_win32.h"
#include "tests/test_support.h"
#include "tests/win32/win32_test_support.h"

namespace codepregen::test_support {
namespace {

std::string CodeOfRecord(uint64_t index) { return std::to_string(100000 + index * 7); }

class ExportWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = InstallProgram(dir_);
    std::string bytes;
    for (uint64_t i = 0; i < 55000; ++i) {
      bytes += CodeOfRecord(i);
      bytes += '\0';
    }
    WriteFile(dir_.File("Codes6.lst"), bytes);
  }
  ChildResult Run(const std::vector<std::string>& args) {
    RunningChild child(program_, args, dir_.path(), ChildConsole::kNone);
    child.CloseInput();
    EXPECT_TRUE(child.Finish(240000)) << "the program did not end";
    return child.result();
  }
  // The record indexes of an export file's codes, each checked to be one.
  // Its lines end in a line feed alone, as on every platform.
  std::vector<uint64_t> RecordsOf(const std::string& path) {
    std::vector<uint64_t> records;
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    std::vector<std::string> codes;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      codes.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    for (const std::string& code : codes) {
      const uint64_t value = std::stoull(code);
      EXPECT_TRUE(code.size() == 6 && (value - 100000) % 7 == 0) << code;
      records.push_back((value - 100000) / 7);
    }
    return records;
  }

  TempDir dir_;
  std::string program_;
};

TEST_F(ExportWin32Test, TwoExportsAtOnceHandOverDisjointRecords) {
  {
    RunningChild first(program_, {"6", "/export", "20000", dir_.File("a.txt")}, dir_.path(),
                       ChildConsole::kNone);
    RunningChild second(program_, {"6", "/export", "20000", dir_.File("b.txt")}, dir_.path(),
                        ChildConsole::kNone);
    first.CloseInput();
    second.CloseInput();
    ASSERT_TRUE(first.Finish(240000));
    ASSERT_TRUE(second.Finish(240000));
    EXPECT_EQ(first.result().exit_status, 0) << first.result().err;
    EXPECT_EQ(second.result().exit_status, 0) << second.result().err;
  }
  std::set<uint64_t> all;
  for (const char* name : {"a.txt", "b.txt"}) {
    const std::vector<uint64_t> records = RecordsOf(dir_.File(name));
    EXPECT_EQ(records.size(), 20000u) << name;
    all.insert(records.begin(), records.end());
  }
  EXPECT_EQ(all.size(), 40000u) << "a code went out in both files";
  EXPECT_EQ(*all.rbegin(), 39999u);
  const ChildResult status = Run({"6", "/status", "/json"});
  EXPECT_EQ(status.exit_status, 0) << status.err;
  EXPECT_NE(status.out.find("\"handed_over\":40000,"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("\"remaining\":15000,"), std::string::npos) << status.out;
}

// The test build of the program, stopped for good after the N-th flush of
// its export (its plan, its batch file, its confirmation) and killed there:
// the next export never hands out a record the killed one may have written.
TEST_F(ExportWin32Test, AnExportKilledAtEachStepHandsNothingOutTwice) {
  const std::string faulty = dir_.File("faulty.exe");
  ASSERT_TRUE(
      CopyFileW(BuildPath(CODEPREGEN_FAULTY_BINARY).c_str(), Utf8ToWide(faulty).c_str(), FALSE));
  for (int flush = 1; flush <= 3; ++flush) {
    SCOPED_TRACE("killed after flush " + std::to_string(flush));
    const std::string killed_file = dir_.File("killed" + std::to_string(flush) + ".txt");
    const std::string next_file = dir_.File("next" + std::to_string(flush) + ".txt");
    ASSERT_TRUE(SetEnvironmentVariableW(L"CODEPREGEN_TEST_PAUSE_AFTER_FLUSH",
                                        std::to_wstring(flush).c_str()));
    {
      RunningChild killed(faulty, {"6", "/export", "5000", killed_file}, dir_.path(),
                          ChildConsole::kNone);
      SetEnvironmentVariableW(L"CODEPREGEN_TEST_PAUSE_AFTER_FLUSH", nullptr);
      killed.CloseInput();
      EXPECT_EQ(killed.ReadOutputLine().rfind("paused after flush " + std::to_string(flush), 0),
                0u);
      // Not ended by itself: TerminateProcess, as a kill.
      EXPECT_FALSE(killed.Finish(0));
    }
    const ChildResult next = Run({"6", "/export", "1000", next_file});
    ASSERT_EQ(next.exit_status, 0) << next.err;
    const std::vector<uint64_t> killed_records = RecordsOf(killed_file);
    const std::vector<uint64_t> next_records = RecordsOf(next_file);
    EXPECT_EQ(killed_records.size(), flush == 1 ? 0u : 5000u);
    ASSERT_EQ(next_records.size(), 1000u);
    // Each round's killed export planned the 5000 records after the 6000
    // that the rounds before took out of circulation.
    const uint64_t planned_first = static_cast<uint64_t>(flush - 1) * 6000;
    EXPECT_EQ(next_records.front(), planned_first + 5000);
    if (!killed_records.empty()) {
      EXPECT_EQ(killed_records.front(), planned_first);
    }
    EXPECT_EQ(next.out.find("An earlier export planned") != std::string::npos, flush != 3)
        << next.out;
  }
  const ChildResult status = Run({"6", "/status", "/json"});
  EXPECT_NE(status.out.find("\"handed_over\":18000,"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("\"unconfirmed\":10000,"), std::string::npos) << status.out;
}

TEST_F(ExportWin32Test, AnExistingFileIsNeverOverwrittenAndNothingIsHandedOver) {
  WriteFile(dir_.File("out.txt"), "keep me\r\n");
  ChildResult run = Run({"6", "/export", "10", dir_.File("out.txt")});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("Не удалось создать файл " + dir_.File("out.txt")), std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(dir_.File("out.txt")), "keep me\r\n");
  run = Run({"6", "/export", "10", dir_.File("new.txt")});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(RecordsOf(dir_.File("new.txt")).front(), 0u);
}

TEST_F(ExportWin32Test, AFolderInPlaceOfTheHandOffRecordIsRefused) {
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(dir_.File("Codes6.exported")).c_str(), nullptr));
  const ChildResult run = Run({"6", "/export", "10", dir_.File("out.txt")});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find(dir_.File("Codes6.exported") + ": это папка"), std::string::npos)
      << run.err;
  EXPECT_EQ(GetFileAttributesW(Utf8ToWide(dir_.File("out.txt")).c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace codepregen::test_support
