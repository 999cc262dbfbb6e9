// Handing codes over: exports of the real program started as processes of
// their own, at once, killed between their steps, and against a hand-off
// record that is planted, damaged or torn. No code may ever go out twice,
// and every code that goes out is a record of the list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "generation/hand_off_record.h"
#include "tests/reliability_support.h"
#include "tests/test_support.h"

namespace codepregen::test_support {
namespace {

constexpr int kLen = 6;

// A list of |count| distinct 6-digit codes, record i holding 100000 + i*7
// so that tests can tell records apart by their codes.
std::string CodeOfRecord(uint64_t index) { return std::to_string(100000 + index * 7); }

void WriteList(const TempDir& dir, uint64_t count) {
  std::string bytes;
  for (uint64_t i = 0; i < count; ++i) {
    bytes += CodeOfRecord(i);
    bytes += '\0';
  }
  WriteFile(dir.File("Codes6.lst"), bytes);
  chmod(dir.File("Codes6.lst").c_str(), 0660);
}

// The codes of an export file, one per line, in order.
std::vector<std::string> CodesOf(const std::string& path) {
  std::vector<std::string> codes = Lines(ReadFile(path));
  return codes;
}

// The record indexes those codes are, checking each is a record.
std::vector<uint64_t> RecordsOf(const std::vector<std::string>& codes, uint64_t list_records) {
  std::vector<uint64_t> records;
  for (const std::string& code : codes) {
    const uint64_t value = std::stoull(code);
    EXPECT_EQ(code.size(), static_cast<size_t>(kLen)) << code;
    EXPECT_TRUE(value >= 100000 && (value - 100000) % 7 == 0 && (value - 100000) / 7 < list_records)
        << code << " is no record of the list";
    records.push_back((value - 100000) / 7);
  }
  return records;
}

ChildResult Export(const std::string& program, const TempDir& dir, const std::string& count,
                   const std::string& file, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"6", "/export", count, file};
  args.insert(args.end(), more.begin(), more.end());
  return RunChild(program, args, "", LocalOnly(dir));
}

// The handed-over count the record holds, as the status reads it.
std::string StatusJson(const std::string& program, const TempDir& dir) {
  const ChildResult status = RunChild(program, {"6", "/status", "/json"}, "", LocalOnly(dir));
  EXPECT_EQ(status.exit_status, 0) << status.out << status.err;
  return status.out;
}

TEST(CodeExportTest, TwoExportsAtOnceHandOverDisjointRecordsAndAThirdGoesOn) {
  TempDir dir;
  const std::string program = InstallProgram(dir);
  WriteList(dir, 55000);
  {
    BackgroundProcess first(program, {"6", "/export", "20000", dir.File("a.txt")}, LocalOnly(dir));
    BackgroundProcess second(program, {"6", "/export", "20000", dir.File("b.txt")}, LocalOnly(dir));
    first.CloseInput();
    second.CloseInput();
    ASSERT_EQ(first.WaitAtMost(120000), 0) << first.out << first.err;
    ASSERT_EQ(second.WaitAtMost(120000), 0) << second.out << second.err;
  }
  const std::vector<uint64_t> a = RecordsOf(CodesOf(dir.File("a.txt")), 55000);
  const std::vector<uint64_t> b = RecordsOf(CodesOf(dir.File("b.txt")), 55000);
  ASSERT_EQ(a.size(), 20000u);
  ASSERT_EQ(b.size(), 20000u);
  std::set<uint64_t> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(all.size(), 40000u) << "a code went out in both files";
  // Together they are the first 40000 records, each file a stretch in order.
  EXPECT_EQ(*all.begin(), 0u);
  EXPECT_EQ(*all.rbegin(), 39999u);
  for (const auto* file : {&a, &b}) {
    for (size_t i = 1; i < file->size(); ++i) EXPECT_EQ((*file)[i], (*file)[i - 1] + 1);
  }
  EXPECT_NE(StatusJson(program, dir).find("\"handed_over\":40000,"), std::string::npos);

  // The third takes the next records, and only what is left.
  const ChildResult third = Export(program, dir, "20000", dir.File("c.txt"));
  ASSERT_EQ(third.exit_status, 0) << third.out << third.err;
  const std::vector<uint64_t> c = RecordsOf(CodesOf(dir.File("c.txt")), 55000);
  ASSERT_EQ(c.size(), 15000u);
  EXPECT_EQ(c.front(), 40000u);
  EXPECT_EQ(c.back(), 54999u);
  EXPECT_NE(third.out.find("Only 15000 records were left of the 20000 asked for"),
            std::string::npos)
      << third.out;
  EXPECT_NE(third.out.find("Handed over 15000 codes, records 40001 to 55000 of " +
                           dir.File("Codes6.lst") + ", into " + dir.File("c.txt")),
            std::string::npos)
      << third.out;

  // Nothing left: no file, the record unchanged.
  const std::string record = ReadFile(dir.File("Codes6.exported"));
  const ChildResult fourth = Export(program, dir, "1", dir.File("d.txt"));
  EXPECT_EQ(fourth.exit_status, 1);
  EXPECT_NE(fourth.err.find("уже переданы (55000)"), std::string::npos) << fourth.err;
  EXPECT_NE(access(dir.File("d.txt").c_str(), F_OK), 0);
  EXPECT_EQ(ReadFile(dir.File("Codes6.exported")), record);

  // The files it writes: the owner writes, the group reads, no one else.
  struct stat st;
  ASSERT_EQ(stat(dir.File("a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(dir.File("Codes6.exported").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

// Killed after the N-th flush of the export: its plan, its batch file, its
// confirmation. The next export says what it found and never hands out a
// record that may have gone out.
TEST(CodeExportTest, AnExportKilledAtEachStepHandsNothingOutTwice) {
  struct Step {
    long flush;
    bool batch_written;  // the killed export's file holds its whole batch
    bool confirmed;
  } steps[] = {{1, false, false}, {2, true, false}, {3, true, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE("killed after flush " + std::to_string(step.flush));
    TempDir dir;
    const std::string faulty = InstallFaultyProgram(dir);
    const std::string program = dir.File("release");
    WriteFile(program, ReadFile(CODEPREGEN_BINARY));
    chmod(program.c_str(), 0755);
    WriteList(dir, 30000);
    ASSERT_EQ(Export(program, dir, "1000", dir.File("before.txt")).exit_status, 0);
    {
      BackgroundProcess killed(
          faulty, {"6", "/export", "5000", dir.File("killed.txt")},
          LocalOnly(dir, {{"CODEPREGEN_TEST_PAUSE_AFTER_FLUSH", std::to_string(step.flush)}}));
      killed.CloseInput();
      ASSERT_TRUE(killed.WaitForOutput("paused after flush " + std::to_string(step.flush), 60000))
          << killed.out << killed.err;
      killed.Kill(SIGKILL);
      killed.Wait();
      EXPECT_EQ(killed.signal_, SIGKILL);
    }
    const std::vector<uint64_t> killed_records = RecordsOf(CodesOf(dir.File("killed.txt")), 30000);
    EXPECT_EQ(killed_records.size(), step.batch_written ? 5000u : 0u);

    const ChildResult next = Export(program, dir, "2000", dir.File("next.txt"));
    ASSERT_EQ(next.exit_status, 0) << next.out << next.err;
    const std::vector<uint64_t> next_records = RecordsOf(CodesOf(dir.File("next.txt")), 30000);
    ASSERT_EQ(next_records.size(), 2000u);
    // Whether or not the killed batch was written or confirmed, its records
    // 1001 to 6000 are out of circulation.
    EXPECT_EQ(next_records.front(), 6000u);
    const bool reported = next.out.find("An earlier export planned records 1001 to 6000 for " +
                                        dir.File("killed.txt")) != std::string::npos;
    EXPECT_EQ(reported, !step.confirmed) << next.out;
    if (!step.confirmed) {
      EXPECT_NE(next.out.find(step.batch_written ? "it exists, 35000 bytes" : "it exists, 0 bytes"),
                std::string::npos)
          << next.out;
    }
    std::set<uint64_t> out;
    for (const char* name : {"before.txt", "killed.txt", "next.txt"}) {
      for (uint64_t record : RecordsOf(CodesOf(dir.File(name)), 30000)) {
        EXPECT_TRUE(out.insert(record).second) << "record " << record << " went out twice";
      }
    }
    const std::string json = StatusJson(program, dir);
    EXPECT_NE(json.find("\"handed_over\":8000,"), std::string::npos) << json;
    EXPECT_NE(json.find(step.confirmed ? "\"unconfirmed\":0," : "\"unconfirmed\":5000,"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"remaining\":22000,"), std::string::npos) << json;
  }
}

TEST(CodeExportTest, AnExistingFileIsNeverOverwritten) {
  TempDir dir;
  const std::string program = InstallProgram(dir);
  WriteList(dir, 100);
  WriteFile(dir.File("out.txt"), "keep me\n");
  ASSERT_EQ(symlink(dir.File("elsewhere.txt").c_str(), dir.File("link.txt").c_str()), 0);
  for (const char* name : {"out.txt", "link.txt"}) {
    SCOPED_TRACE(name);
    const ChildResult run = Export(program, dir, "10", dir.File(name));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("Не удалось создать файл " + dir.File(name) + ": File exists"),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(ReadFile(dir.File("out.txt")), "keep me\n");
  EXPECT_NE(access(dir.File("elsewhere.txt").c_str(), F_OK), 0);
  // Nothing was planned: the next export starts at the first record.
  const ChildResult run = Export(program, dir, "10", dir.File("new.txt"));
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(CodesOf(dir.File("new.txt")).front(), CodeOfRecord(0));
}

TEST(CodeExportTest, ADamagedRecordAmongThoseToGoIsNeverHandedOver) {
  TempDir dir;
  const std::string program = InstallProgram(dir);
  WriteList(dir, 100);
  std::string list = ReadFile(dir.File("Codes6.lst"));
  list[7 * 50 + 2] = 'x';  // record 51
  WriteFile(dir.File("Codes6.lst"), list);
  ChildResult run = Export(program, dir, "60", dir.File("out.txt"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("is not a valid integer value"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Запись 51 файла кодов " + dir.File("Codes6.lst")), std::string::npos)
      << run.err;
  EXPECT_NE(access(dir.File("out.txt").c_str(), F_OK), 0);
  // The records before it may still go; nothing was planned meanwhile.
  run = Export(program, dir, "50", dir.File("out.txt"));
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(CodesOf(dir.File("out.txt")).size(), 50u);
  EXPECT_EQ(run.out.find("An earlier export"), std::string::npos) << run.out;
}

TEST(CodeExportTest, APlantedOrDamagedHandOffRecordEndsTheExportNamingIt) {
  PlannedBatch first;
  first.first = 0;
  first.end = 10;
  first.file = "/tmp/x.txt";
  PlannedBatch second = first;
  second.first = 10;
  second.end = 20;
  const std::string planned = HandOffLine(HandOffStep::kPlanned, first) + "\n";
  const std::string handed = HandOffLine(HandOffStep::kHanded, first) + "\n";
  std::string flipped = planned + handed;
  flipped[20] ^= 1;
  struct Case {
    const char* what;
    std::string record;
    std::string message;
  } cases[] = {
      {"a torn last line", planned + handed.substr(0, 12), "строка 2: строка оборвана"},
      {"a changed byte", flipped, "строка 1: контрольная сумма не сходится"},
      {"a batch that does not go on from the last",
       planned + handed + HandOffLine(HandOffStep::kPlanned, PlannedBatch{5, 30, "y"}) + "\n",
       "строка 3: партия записей 5-30 не продолжает переданные 10"},
      {"a confirmation of nothing planned", handed, "строка 1: завершение партии"},
      {"a line of something else", "hello world\n", "строка 1: нет контрольной суммы"},
      {"more handed over than the list holds",
       planned + handed + HandOffLine(HandOffStep::kPlanned, PlannedBatch{10, 200, "y"}) + "\n" +
           HandOffLine(HandOffStep::kHanded, PlannedBatch{10, 200, "y"}) + "\n",
       "короче, чем по учёту"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string program = InstallProgram(dir);
    WriteList(dir, 100);
    WriteFile(dir.File("Codes6.exported"), c.record);
    chmod(dir.File("Codes6.exported").c_str(), 0660);
    const ChildResult run = Export(program, dir, "10", dir.File("out.txt"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(dir.File("Codes6.exported")), std::string::npos) << run.err;
    EXPECT_NE(access(dir.File("out.txt").c_str(), F_OK), 0);
    EXPECT_EQ(ReadFile(dir.File("Codes6.exported")), c.record);
    // The status and the check refuse it too.
    EXPECT_EQ(RunChild(program, {"6", "/status"}, "", LocalOnly(dir)).exit_status, 1);
  }

  // Planted: a link, a file others may read.
  TempDir dir;
  const std::string program = InstallProgram(dir);
  WriteList(dir, 100);
  WriteFile(dir.File("real.exported"), "");
  ASSERT_EQ(symlink(dir.File("real.exported").c_str(), dir.File("Codes6.exported").c_str()), 0);
  ChildResult run = Export(program, dir, "10", dir.File("out.txt"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find(dir.File("Codes6.exported") + ": это символическая ссылка"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(dir.File("Codes6.exported") + " — учёт переданных кодов файла " +
                         dir.File("Codes6.lst")),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFile(dir.File("real.exported")), "");
  unlink(dir.File("Codes6.exported").c_str());
  WriteFile(dir.File("Codes6.exported"), "");
  chmod(dir.File("Codes6.exported").c_str(), 0664);
  run = Export(program, dir, "10", dir.File("out.txt"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("права 0664 открывают его всем пользователям"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(" — учёт переданных кодов файла "), std::string::npos) << run.err;
  EXPECT_NE(access(dir.File("out.txt").c_str(), F_OK), 0);
}

TEST(CodeExportTest, StatusAndExportSummariesInJsonAndLines) {
  TempDir dir;
  const std::string program = InstallProgram(dir);
  WriteList(dir, 3000);
  const ChildResult exported = Export(program, dir, "1000", dir.File("out.sql"), {"/SQL", "/Json"});
  ASSERT_EQ(exported.exit_status, 0) << exported.err;
  // Standard output holds the one JSON line; the operator's lines went to
  // standard error.
  EXPECT_EQ(exported.out,
            "{\"length\":6,\"file\":\"" + dir.File("out.sql") +
                "\",\"format\":\"sql\",\"requested\":1000,\"exported\":1000,\"first_record\":1,"
                "\"last_record\":1000,\"list_records\":3000,\"handed_over\":1000,"
                "\"unconfirmed\":0,\"remaining\":2000,\"abandoned_batch\":null}\n");
  EXPECT_NE(exported.err.find("Handed over so far: 1000 of 3000 records; 2000 remain"),
            std::string::npos)
      << exported.err;
  const std::vector<std::string> sql = Lines(ReadFile(dir.File("out.sql")));
  EXPECT_EQ(sql.back(), "COMMIT;");
  EXPECT_NE(std::find(sql.begin(), sql.end(),
                      "INSERT INTO tbPins (PIN) VALUES ('" + CodeOfRecord(999) + "');"),
            sql.end());

  const ChildResult lines = RunChild(program, {"6", "/status"}, "", LocalOnly(dir));
  ASSERT_EQ(lines.exit_status, 0) << lines.err;
  EXPECT_NE(lines.out.find("Records: 3000\n"), std::string::npos) << lines.out;
  EXPECT_NE(lines.out.find("Handed over: 1000; remaining: 2000\n"), std::string::npos) << lines.out;
  EXPECT_NE(lines.out.find("room for about"), std::string::npos) << lines.out;
  const std::string json = StatusJson(program, dir);
  EXPECT_EQ(json.rfind("{\"length\":6,\"records\":3000,\"malformed_records\":0,"
                       "\"records_per_key\":null,\"handed_over\":1000,\"unconfirmed\":0,"
                       "\"remaining\":2000,\"candidates_drawn\":20000,\"candidates_free\":",
                       0),
            0u)
      << json;
  EXPECT_NE(json.find(",\"issued_pins_counted\":false}\n"), std::string::npos) << json;
}

}  // namespace
}  // namespace codepregen::test_support
