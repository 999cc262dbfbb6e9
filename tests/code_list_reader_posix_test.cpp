// The load at a run's start, the catch-up of others' records at an append
// and the check of the file read through one reader: they must refuse the
// same files and name the same damaged records.
#include "generation/code_list_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generation/code_list_file.h"
#include "generation/code_list_verifier.h"
#include "generation/index/part_pairs_index.h"
#include "platform/failure.h"
#include "tests/failure_of.h"
#include "tests/file_system_wrapper.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::FakeConsole;
using test_support::TempDir;
using test_support::WriteFile;

constexpr int kLen = 14;

// |count| records of 14 digits, spread over every position.
std::string SoundRecords(uint64_t count) {
  std::string bytes;
  char record[kMaxCodeLen + 1];
  for (uint64_t i = 0; i < count; ++i) {
    std::string text = CodeToText(i * 0x13579246813ull % 0x99999999999999ull, kLen);
    for (char& ch : text) ch = static_cast<char>('0' + (ch - '0') % 10);
    EncodeRecord(CodeFromText(text), kLen, record);
    bytes.append(record, RecordSize(kLen));
  }
  return bytes;
}

class OneReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { lock_ = SystemPlatform().locks->Open("codepregen-test-lock", File()); }
  std::string File() const { return CodeListFileName(dir_.path(), kLen); }
  // A run's load into a table that forgets written codes and so reads a
  // file of more than 800 records in parts, twice; the failure, or "no
  // failure", and the damaged record's hint.
  std::string Load(FileSystem* files, std::string* hint) {
    CodeTable table;
    table.SetCapacity(kCodeTableStep);
    table.Append(0);
    table.SetWrittenCodesKept(100);
    table.UseIndex(MakePartPairsIndex(kLen, nullptr, 0, 64));
    FakeConsole console;
    const std::string failure = FailureOf([&] {
      try {
        LoadCodeFile(File(), kLen, lock_.get(), files, &console, &table);
      } catch (const Failure& failure) {
        *hint = failure.Hint();
        throw;
      }
    });
    // Whatever the failure, nothing of the file was taken in.
    if (failure != "no failure") {
      EXPECT_EQ(table.CodeCount(), 1u);
    }
    return failure;
  }
  // The check of the file, its records read again for each step unless
  // |held|; the failure or "no failure", and its format lines.
  std::string Verify(FileSystem* files, bool held, std::vector<std::string>* format_lines) {
    VerifyRequest request;
    request.CodeLen = kLen;
    request.RoomCandidates = 100;
    request.RecordsHeldAtMost = held ? kRecordsHeldAtMost : 0;
    FakeConsole console;
    const std::string failure =
        FailureOf([&] { VerifyCodeList(request, File(), lock_.get(), files, &console); });
    for (const std::string& line : console.lines) {
      if (line.find(" (format)") != std::string::npos) format_lines->push_back(line);
    }
    return failure;
  }
  // An append of one pending code by a process that knows none of the
  // file's records: it reads them all as others', skips those that are no
  // code and names the first on the console, which it returns.
  std::string CatchUp(AppendCounts* counts) {
    CodeTable table;
    table.SetCapacity(kCodeTableStep);
    table.Append(0);
    table.MarkWritten();
    table.Append(0x12345678901234ull);
    FakeConsole console;
    SharedCodeList list(File(), kLen, lock_.get(), SystemPlatform().files, &console);
    const std::string failure =
        FailureOf([&] { list.Append(&table, SharedCodeList::Others::kTakeIn, counts); });
    if (failure != "no failure") return failure;
    return console.lines.empty() ? std::string() : console.lines[0];
  }

  TempDir dir_;
  std::unique_ptr<NamedLock> lock_;
};

TEST_F(OneReaderTest, TheLoadAndTheCheckRefuseAFileChangedBetweenTwoReadings) {
  const std::string bytes = SoundRecords(3000);
  // One digit of the last record, changed by a writer that ignores the lock
  // when the file is read from its start the second time.
  const uint64_t changed_digit = 2999 * RecordSize(kLen) + 9;
  const char other = bytes[changed_digit] == '0' ? '1' : '0';
  const std::string changed = "Failure: Файл кодов изменился во время чтения: " + File();

  WriteFile(File(), bytes);
  test_support::ChangedAtSecondReading for_load(SystemPlatform().files, changed_digit, other);
  std::string hint;
  EXPECT_EQ(Load(&for_load, &hint), changed);
  EXPECT_TRUE(for_load.Changed());

  WriteFile(File(), bytes);
  test_support::ChangedAtSecondReading for_check(SystemPlatform().files, changed_digit, other);
  std::vector<std::string> lines;
  EXPECT_EQ(Verify(&for_check, /*held=*/false, &lines), changed);
  EXPECT_TRUE(for_check.Changed());

  // Unchanged, both read it whole.
  WriteFile(File(), bytes);
  EXPECT_EQ(Load(SystemPlatform().files, &hint), "no failure");
  EXPECT_EQ(Verify(SystemPlatform().files, false, &lines), "no failure");
  EXPECT_TRUE(lines.empty());
}

// Damage of every kind, in the first record, inside the file, at the first
// record of a batch and in the last: the load, the catch-up and the check
// (holding the records or reading them again) name the same record with the
// same bytes, and the check's later lines are the records after it. The load
// refuses the file; the catch-up skips and counts such records and saves
// its code.
TEST_F(OneReaderTest, TheLoadTheCatchUpAndTheCheckNameTheSameDamagedRecords) {
  const uint64_t records = RecordsPerBatch(kLen) + 10;
  const std::string sound = SoundRecords(records);
  const uint64_t size = RecordSize(kLen);
  struct Damage {
    const char* what;
    uint64_t at;                // the record damaged
    std::string bytes;          // what it becomes; a shorter text shifts the rest
    uint64_t more_damaged = 0;  // records after it the check names too
  };
  const std::string zero(1, '\0');
  const Damage cases[] = {
      {"a letter", 0, "1234567890123x" + zero},
      {"a zero byte inside", 1500, "1234567" + zero + "890123" + zero},
      {"no zero byte", RecordsPerBatch(kLen), "123456789012345"},
      {"a hexadecimal letter in the last record", records - 1, "1234567890123a" + zero},
      // A record a byte short: every later record is shifted, so each is
      // damaged too, and a tail is left.
      {"a record a byte short", records - 3, "1234567890123" + zero, 2},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = sound;
    bytes.replace(c.at * size, size, c.bytes);
    WriteFile(File(), bytes);
    const std::string shown =
        ShownRecord(reinterpret_cast<const unsigned char*>(bytes.data() + c.at * size), kLen);
    const std::string message = "ConversionFailure: '$" + shown + "' is not a valid integer value";
    const std::string named = "Запись " + std::to_string(c.at + 1) + " файла кодов " + File() +
                              " повреждена (записи считаются с 1, как в проверке codepregen 14 "
                              "/verify)";
    std::string hint;
    EXPECT_EQ(Load(SystemPlatform().files, &hint), message);
    EXPECT_EQ(hint, named);
    for (bool held : {true, false}) {
      std::vector<std::string> lines;
      EXPECT_EQ(Verify(SystemPlatform().files, held, &lines), "no failure");
      ASSERT_GE(lines.size(), 1 + c.more_damaged) << held;
      EXPECT_EQ(lines[0], "Record " + std::to_string(c.at + 1) + ": " + shown +
                              " is not 14 decimal digits and a zero byte (format)")
          << held;
      for (uint64_t i = 1; i <= c.more_damaged; ++i) {
        EXPECT_EQ(lines[i].rfind("Record " + std::to_string(c.at + 1 + i) + ": ", 0), 0u)
            << lines[i];
      }
    }
    AppendCounts counts;
    EXPECT_EQ(CatchUp(&counts), "Запись " + std::to_string(c.at + 1) + " файла кодов " + File() +
                                    " повреждена ('" + shown +
                                    "') и пропущена: это не код; другие такие записи только "
                                    "считаются (записи считаются с 1, как в проверке "
                                    "codepregen 14 /verify)");
    // A tail is no record: the check names it, the append cuts it off.
    const bool tail = bytes.size() % size != 0;
    EXPECT_EQ(counts.damaged, 1 + c.more_damaged - (tail ? 1 : 0));
    EXPECT_EQ(counts.written, 1u);
  }
}

}  // namespace
}  // namespace codepregen
