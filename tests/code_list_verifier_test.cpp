#include "generation/code_list_verifier.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "generation/code_generators.h"
#include "generation/code_list_file.h"
#include "generation/index/block_hash_index.h"
#include "generation/index/choose_distance_index.h"
#include "generation/keyed_digit_sets.h"
#include "generation/random_source.h"
#include "generation/saturation_estimate.h"
#include "platform/failure.h"
#include "tests/failure_of.h"
#include "tests/file_system_wrapper.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::FakeConsole;
using test_support::TempDir;
using test_support::WriteFile;

std::string Record(const std::string& digits) { return digits + std::string(1, '\0'); }

std::string Records(const std::vector<std::string>& codes) {
  std::string bytes;
  for (const std::string& code : codes) bytes += Record(code);
  return bytes;
}

// A code of |len| digits whose digits 2 to 8 carry |key|.
std::string KeyedCode(uint8_t key, int len, uint32_t seed) {
  ReproducibleRandom random(nullptr, seed);
  return CodeToText(GenKeyed(random, key, len - 8), len);
}

int DifferingPositions(const std::string& a, const std::string& b) {
  int count = 0;
  for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
  return count;
}

// Each case twice: with the records held as the check reads them, and
// with every record read again from the file for each step.
class CodeListVerifierTest : public ::testing::TestWithParam<uint64_t> {
 protected:
  void SetUp() override {
    // The lock lives beside the files the test checks, in its own folder.
    lock_ = SystemPlatform().locks->Open("codepregen-test-lock", FileName(5));
  }
  std::string FileName(int len) const { return CodeListFileName(dir_.path(), len); }
  // Writes the file of |len| and checks it with |request| (whose length is
  // set here).
  VerifyReport Verify(int len, const std::string& bytes, VerifyRequest request = {}) {
    WriteFile(FileName(len), bytes);
    request.CodeLen = len;
    request.RecordsHeldAtMost = GetParam();
    return VerifyCodeList(request, FileName(len), lock_.get(), files_, &console_);
  }
  static VerifyRequest WithPins(const std::vector<std::string>& pins) {
    VerifyRequest request;
    request.PinsRead = true;
    request.Pins.SetCapacity(65536);
    for (const std::string& pin : pins) request.Pins.Append(CodeFromText(pin));
    return request;
  }
  // The summary line; the records per key and the room estimate follow it.
  std::string SummaryLine() const {
    for (const std::string& line : console_.lines) {
      if (line.rfind("Records checked ", 0) == 0) return line;
    }
    return "(no summary line)";
  }
  // The lines between the file's opening lines and the summary.
  std::vector<std::string> ViolationLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : console_.lines) {
      if (line.rfind("Record ", 0) == 0 || line.rfind("... ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  TempDir dir_;
  FakeConsole console_;
  std::unique_ptr<NamedLock> lock_;
  FileSystem* files_ = SystemPlatform().files;
};

TEST_P(CodeListVerifierTest, SoundFileGivesTheOpeningLinesTheSummaryAndTheRoomLeft) {
  VerifyRequest request = WithPins({"99999", "55555"});
  const VerifyReport report =
      Verify(5, Records({"12345", "12300", "00045", "98765"}), std::move(request));
  EXPECT_EQ(report.TotalViolations(), 0u);
  EXPECT_EQ(report.Records, 4u);
  ASSERT_EQ(console_.lines.size(), 4u);
  EXPECT_EQ(console_.lines[0], "Opening pregenerated codes file " + FileName(5));
  EXPECT_EQ(console_.lines[1], "Checking 4 records");
  EXPECT_EQ(console_.lines[2],
            "Records checked 4; violations: format 0, key n/a, near PIN 0, neighbour "
            "length not checked, near record 0; issued PINs checked: yes (2)");
  // Six codes taken of 10^5 leave nearly all candidates free (each code
  // takes 46 of them); 5-digit codes carry no key.
  EXPECT_EQ(report.CandidatesDrawn, kRoomCandidates);
  EXPECT_GT(report.CandidatesFree, kRoomCandidates * 99 / 100);
  EXPECT_EQ(console_.lines[3], RoomLine(report));
  EXPECT_EQ(console_.lines[3].rfind("Free candidates: 99.", 0), 0u) << console_.lines[3];
}

TEST_P(CodeListVerifierTest, MalformedRecordsAreNamedWithTheirBytes) {
  struct Case {
    std::string bytes;
    std::string line;
  };
  const Case cases[] = {
      {Record("12a45"), "Record 1: 12a45 is not 5 decimal digits and a zero byte (format)"},
      {Record("12 45"), "Record 1: 12\\x2045 is not 5 decimal digits and a zero byte (format)"},
      {Record("12\n45"), "Record 1: 12\\x0a45 is not 5 decimal digits and a zero byte (format)"},
      {std::string("12345X"), "Record 1: 12345X is not 5 decimal digits and a zero byte (format)"},
      {Record(std::string("123\0"
                          "5",
                          5)),
       "Record 1: 123\\x005 is not 5 decimal digits and a zero byte (format)"},
      {Record("-1234"), "Record 1: -1234 is not 5 decimal digits and a zero byte (format)"},
      // The bytes either side of the digits.
      {Record("12/45"), "Record 1: 12/45 is not 5 decimal digits and a zero byte (format)"},
      {Record("12:45"), "Record 1: 12:45 is not 5 decimal digits and a zero byte (format)"},
      {Record("12345") + "678", "Record 2: 678 is cut short: 3 of 6 bytes (format)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    console_.lines.clear();
    const VerifyReport report = Verify(5, c.bytes);
    EXPECT_EQ(report.Violations[kRuleFormat], 1u);
    EXPECT_EQ(report.TotalViolations(), 1u);
    EXPECT_EQ(ViolationLines(), (std::vector<std::string>{c.line}));
  }
}

TEST_P(CodeListVerifierTest, RecordsWithinOneDigitOfAnEarlierRecordAreNamedWithIt) {
  // Record 2 is malformed: the numbers of the records after it must still be
  // the file's own.
  const VerifyReport report =
      Verify(6, Records({"123456", "12x456", "654321", "123457", "654321", "123478", "023456"}));
  EXPECT_EQ(report.Violations[kRuleNearRecord], 3u);
  EXPECT_EQ(report.Violations[kRuleFormat], 1u);
  EXPECT_EQ(ViolationLines(),
            (std::vector<std::string>{
                "Record 2: 12x456 is not 6 decimal digits and a zero byte (format)",
                "Record 4: 123457 is within one digit of record 1: 123456 (near record)",
                "Record 5: 654321 is within one digit of record 3: 654321 (near record)",
                "Record 7: 023456 is within one digit of record 1: 123456 (near record)"}));
  // 123478 is two digits from 123456 and from 123457: not a violation.
}

// A check whose memory is too small for the block hash index gets the
// part-pairs index, which lists the records near others for the whole file
// at once; the lines must be those of the record-by-record check of the
// same file. Planted: duplicates, records one digit from an earlier one
// (the first of several such named), a record near a later one only,
// malformed records before them. A file that is two copies of a list
// lists too many, and is checked record by record under the same index.
TEST_P(CodeListVerifierTest, ACheckOfListedNearRecordsWritesTheLinesOfTheRecordByRecordCheck) {
  constexpr int kLen = 14;
  constexpr uint64_t kCeiling = uint64_t{48} << 20;
  constexpr uint32_t kRecords = 1200000;
  ASSERT_GT(BlockHashIndexBytes(kLen, kRecords), kCeiling / kBlockHashShare)
      << "the check would not get the part-pairs index";
  // Records at least two digits apart: the first seven digits a different
  // number for each, the last seven a bijection of it, so that records one
  // digit apart in the first seven differ in the last seven too.
  std::vector<std::string> codes;
  for (uint32_t i = 0; i < kRecords; ++i) {
    const uint64_t first = uint64_t{i} * 1000003 % 10000000;
    const uint64_t last = (first * 7919 + 12345) % 10000000;
    codes.push_back(CodeToText(CodeFromText(std::to_string(first * 10000000 + last)), kLen));
  }
  auto near = [&](const std::string& code, int position) {
    std::string changed = code;
    changed[static_cast<size_t>(position)] =
        static_cast<char>('0' + (code[position] - '0' + 1) % 10);
    return changed;
  };
  codes[1000] = codes[10];             // a duplicate
  codes[2000] = near(codes[20], 13);   // one digit from an earlier record
  codes[3000] = near(codes[2000], 0);  // two from record 21, one from 2001
  codes[400000] = near(codes[5], 7);   // far down the list
  codes[400001] = codes[400000];
  codes[600000] = near(codes[700000], 3);  // near a later record only
  codes[799999] = near(codes[0], 4);
  std::string bytes = Records(codes);
  bytes.replace(3 * (kLen + 1), 1, "x");          // record 4 malformed
  bytes.replace(50 * (kLen + 1) + kLen, 1, "1");  // record 51 without its zero byte

  auto lines_of = [&](MemoryBudget* budget) {
    console_.lines.clear();
    VerifyRequest request;
    request.Budget = budget;
    request.RoomCandidates = 2000;
    Verify(kLen, bytes, std::move(request));
    return console_.lines;
  };
  const std::vector<std::string> by_record = lines_of(nullptr);
  MemoryBudget small(kCeiling);
  const std::vector<std::string> listed = lines_of(&small);
  EXPECT_EQ(listed, by_record);
  const std::vector<std::string> expected_near = {
      "Record 1001: " + codes[1000] + " is within one digit of record 11: " + codes[10] +
          " (near record)",
      "Record 2001: " + codes[2000] + " is within one digit of record 21: " + codes[20] +
          " (near record)",
      "Record 3001: " + codes[3000] + " is within one digit of record 2001: " + codes[2000] +
          " (near record)",
      "Record 400001: " + codes[400000] + " is within one digit of record 6: " + codes[5] +
          " (near record)",
      "Record 400002: " + codes[400001] + " is within one digit of record 6: " + codes[5] +
          " (near record)",
      "Record 700001: " + codes[700000] +
          " is within one digit of record 600001: " + codes[600000] + " (near record)",
      "Record 800000: " + codes[799999] + " is within one digit of record 1: " + codes[0] +
          " (near record)"};
  std::vector<std::string> near_lines;
  for (const std::string& line : listed) {
    if (line.find("(near record)") != std::string::npos) near_lines.push_back(line);
  }
  EXPECT_EQ(near_lines, expected_near);

  // Two copies: every record of the second is near one of the first.
  std::string twice = Records(std::vector<std::string>(codes.begin(), codes.begin() + 400000));
  twice += twice;
  bytes = twice;
  const std::vector<std::string> twice_by_record = lines_of(nullptr);
  MemoryBudget small_again(kCeiling);
  EXPECT_EQ(lines_of(&small_again), twice_by_record);
  // The three planted in the first copy, and every record of the second.
  EXPECT_EQ(std::count_if(twice_by_record.begin(), twice_by_record.end(),
                          [](const std::string& line) {
                            return line.find("near record 400003;") != std::string::npos;
                          }),
            1);
}

TEST_P(CodeListVerifierTest, RecordsWithinOneDigitOfAnIssuedPinAreNamedWithIt) {
  // A PIN may hold the letter groups of a hexadecimal number: 1234A is one
  // digit from 12345.
  VerifyRequest request = WithPins({"77777", "1234A", "55500"});
  const VerifyReport report =
      Verify(5, Records({"12345", "55522", "55501", "77777", "98765"}), std::move(request));
  EXPECT_EQ(report.Violations[kRuleNearPin], 3u);
  EXPECT_EQ(report.TotalViolations(), 3u);
  EXPECT_EQ(ViolationLines(),
            (std::vector<std::string>{
                "Record 1: 12345 is within one digit of issued PIN 1234A (near PIN)",
                "Record 3: 55501 is within one digit of issued PIN 55500 (near PIN)",
                "Record 4: 77777 is within one digit of issued PIN 77777 (near PIN)"}));
}

TEST_P(CodeListVerifierTest, NeighbourLengthPinsOverlappingARecordAreNamed) {
  VerifyRequest request;
  request.NeighboursRead = true;
  // A shorter PIN counts only as a contiguous part of the record; the
  // record counts only as a contiguous part of a longer PIN.
  request.ShorterPins = {"", "34567", "99999", "00123"};
  request.LongerPins = {"98765432", "1111111", "5555551"};
  const VerifyReport report =
      Verify(6, Records({"234567", "345670", "304567", "876543", "555555", "545454", "001234"}),
             std::move(request));
  EXPECT_EQ(report.Violations[kRuleNeighbourLength], 5u);
  EXPECT_EQ(
      ViolationLines(),
      (std::vector<std::string>{"Record 1: 234567 contains issued PIN 34567 (neighbour length)",
                                "Record 2: 345670 contains issued PIN 34567 (neighbour length)",
                                "Record 4: 876543 is inside issued PIN 98765432 (neighbour length)",
                                "Record 5: 555555 is inside issued PIN 5555551 (neighbour length)",
                                "Record 7: 001234 contains issued PIN 00123 (neighbour length)"}));
}

TEST_P(CodeListVerifierTest, KeyedDigitsMustCarryAKeyOfTheKeyList) {
  VerifyRequest request;
  request.KeysRead = true;
  // 130 reaches the code as its low seven bits, key 2.
  request.GenKeys = "1,5-6,130";
  const std::string with_key_1 = KeyedCode(1, 10, 1);
  const std::string with_key_6 = KeyedCode(6, 10, 2);
  const std::string with_key_2 = KeyedCode(2, 10, 3);
  const std::string with_key_7 = KeyedCode(7, 10, 4);
  const std::string with_key_127 = KeyedCode(127, 10, 5);
  const VerifyReport report =
      Verify(10, Records({with_key_1, with_key_6, with_key_2, with_key_7, with_key_127}),
             std::move(request));
  EXPECT_EQ(report.Violations[kRuleKey], 2u);
  EXPECT_EQ(ViolationLines(),
            (std::vector<std::string>{
                "Record 4: " + with_key_7 +
                    " carries key 7 in digits 2 to 8, which is not in the key list (key)",
                "Record 5: " + with_key_127 +
                    " carries key 127 in digits 2 to 8, which is not in the key list (key)"}));
  EXPECT_NE(SummaryLine().find("key 2,"), std::string::npos) << SummaryLine();
}

TEST_P(CodeListVerifierTest, KeyListThatNamesNoKeyFailsForKeyedLengthsOnly) {
  for (const char* keys : {"", "7-3", "1,,2"}) {
    SCOPED_TRACE(keys);
    VerifyRequest keyed;
    keyed.KeysRead = true;
    keyed.GenKeys = keys;
    EXPECT_THROW(Verify(8, Record(KeyedCode(1, 8, 1)), std::move(keyed)), Failure);
    VerifyRequest plain;
    plain.KeysRead = true;
    plain.GenKeys = keys;
    EXPECT_EQ(Verify(7, Record("1234567"), std::move(plain)).TotalViolations(), 0u);
  }
}

TEST_P(CodeListVerifierTest, AtMostAHundredLinesThenTheCountOfTheOthers) {
  std::vector<std::string> codes(150, "54321");
  codes.push_back("5432x");
  const VerifyReport report = Verify(5, Records(codes));
  EXPECT_EQ(report.Violations[kRuleNearRecord], 149u);
  EXPECT_EQ(report.Violations[kRuleFormat], 1u);
  const std::vector<std::string> lines = ViolationLines();
  ASSERT_EQ(lines.size(), 101u);
  // Format lines come first, as the file is read.
  EXPECT_EQ(lines[0], "Record 151: 5432x is not 5 decimal digits and a zero byte (format)");
  EXPECT_EQ(lines[99], "Record 100: 54321 is within one digit of record 1: 54321 (near record)");
  EXPECT_EQ(lines[100], "... 50 more violations not shown");
  EXPECT_EQ(SummaryLine(),
            "Records checked 151; violations: format 1, key n/a, near PIN not checked, "
            "neighbour length not checked, near record 149; issued PINs checked: no");
}

TEST_P(CodeListVerifierTest, MissingFileFailsAndIsNotCreated) {
  VerifyRequest request;
  request.CodeLen = 5;
  try {
    VerifyCodeList(request, FileName(5), lock_.get(), SystemPlatform().files, &console_);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Message(), "Файл кодов не найден: " + FileName(5));
  }
  struct stat st;
  EXPECT_NE(stat(FileName(5).c_str(), &st), 0);
}

TEST_P(CodeListVerifierTest, EmptyFileHasNothingToViolate) {
  const VerifyReport report = Verify(9, "");
  EXPECT_EQ(report.Records, 0u);
  EXPECT_EQ(report.TotalViolations(), 0u);
  EXPECT_EQ(SummaryLine(),
            "Records checked 0; violations: format 0, key not checked, near PIN not checked, "
            "neighbour length not checked, near record 0; issued PINs checked: no");
}

// Every length, a file the run's own generator made (so sound), then the
// same file with a copy of one record, changed in one digit, at its end:
// exactly that copy is reported.
TEST_P(CodeListVerifierTest, OneChangedDigitIsFoundAtEveryLength) {
  for (int len = kMinCodeLen; len <= kMaxCodeLen; ++len) {
    SCOPED_TRACE(len);
    CodeGenerator generate = GeneratorsByLength(len);
    ReproducibleRandom random(nullptr, static_cast<uint32_t>(len));
    CodeTable table;
    table.SetCapacity(65536);
    table.Append(0);
    table.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(len)));
    std::vector<std::string> codes;
    while (codes.size() < 2000) {
      const CodeValue code = generate(random, 3);
      if (!table.IsDistinctCode(code, len)) continue;
      table.Append(code);
      codes.push_back(CodeToText(code, len));
    }
    console_.lines.clear();
    EXPECT_EQ(Verify(len, Records(codes)).TotalViolations(), 0u);

    // The last digit is free at every length.
    std::string changed = codes[500];
    changed.back() = changed.back() == '9' ? '0' : static_cast<char>(changed.back() + 1);
    // Another record two digits from the original may be one from the
    // changed one: the line names the first record that is.
    size_t first_near = 0;
    while (DifferingPositions(codes[first_near], changed) > 1) ++first_near;
    ASSERT_LE(first_near, 500u);
    codes.push_back(changed);
    console_.lines.clear();
    const VerifyReport report = Verify(len, Records(codes));
    EXPECT_EQ(report.TotalViolations(), 1u);
    EXPECT_EQ(ViolationLines(),
              (std::vector<std::string>{
                  "Record 2001: " + changed + " is within one digit of record " +
                  std::to_string(first_near + 1) + ": " + codes[first_near] + " (near record)"}));
  }
}

// A file written under another key list: its records carry keys the list
// does not name. Each is a key violation, and each is still checked against
// the issued PINs and the records before it as any other (the index that
// serves the check answers for candidates of every key).
TEST_P(CodeListVerifierTest, RecordsOfKeysOutsideTheListAreCheckedLikeAnyOther) {
  std::vector<std::string> codes;
  for (uint32_t seed = 1; codes.size() < 40; ++seed) codes.push_back(KeyedCode(6, 10, seed));
  codes.push_back(KeyedCode(5, 10, 1000));
  // Record 42: record 7 with its last digit changed, still of key 6.
  std::string near_seven = codes[6];
  near_seven.back() = near_seven.back() == '9' ? '0' : static_cast<char>(near_seven.back() + 1);
  codes.push_back(near_seven);
  // An issued PIN one digit from record 20.
  std::string pin = codes[19];
  pin[0] = pin[0] == '9' ? '0' : static_cast<char>(pin[0] + 1);
  VerifyRequest request = WithPins({pin});
  request.KeysRead = true;
  request.GenKeys = "5";
  const VerifyReport report = Verify(10, Records(codes), std::move(request));
  EXPECT_EQ(report.Violations[kRuleKey], 41u);
  EXPECT_EQ(report.Violations[kRuleNearPin], 1u);
  EXPECT_EQ(report.Violations[kRuleNearRecord], 1u);
  const std::vector<std::string> lines = ViolationLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Record 20: " + codes[19] + " is within one digit of issued PIN " + pin +
                          " (near PIN)"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Record 42: " + near_seven + " is within one digit of record 7: " + codes[6] +
                          " (near record)"),
            lines.end());
  EXPECT_EQ(report.RecordsPerKey[6], 41u);
  EXPECT_EQ(report.RecordsPerKey[5], 1u);
  EXPECT_NE(std::find(console_.lines.begin(), console_.lines.end(),
                      "Records per key: 5: 1, 6: 41 (not in the key list)"),
            console_.lines.end());
}

// The lines after the summary: the records of each key as codes carry it
// (the low seven bits: key 133 is key 5), marked when the key list was read
// and does not name the key; none for codes without keys.
TEST_P(CodeListVerifierTest, RecordsPerKeyFollowTheSummary) {
  const std::string five = KeyedCode(5, 9, 1);
  const std::string five_again = KeyedCode(133, 9, 2);
  const std::string seventy = KeyedCode(70, 9, 3);
  const std::string bytes = Records({seventy, five, "12x456789", five_again});
  VerifyRequest with_keys;
  with_keys.KeysRead = true;
  with_keys.GenKeys = "5,7";
  const VerifyReport listed = Verify(9, bytes, std::move(with_keys));
  EXPECT_EQ(RecordsPerKeyLine(listed), "Records per key: 5: 2, 70: 1 (not in the key list)");
  const std::vector<std::string>::const_iterator summary =
      std::find(console_.lines.begin(), console_.lines.end(), SummaryLine());
  ASSERT_NE(summary, console_.lines.end());
  ASSERT_LT(summary + 1, console_.lines.end());
  EXPECT_EQ(*(summary + 1), RecordsPerKeyLine(listed));

  console_.lines.clear();
  const VerifyReport alone = Verify(9, bytes);
  EXPECT_EQ(RecordsPerKeyLine(alone), "Records per key: 5: 2, 70: 1");

  console_.lines.clear();
  EXPECT_EQ(RecordsPerKeyLine(Verify(7, Records({"1234567"}))), "");
  EXPECT_EQ(RecordsPerKeyLine(Verify(9, "")), "");
}

// Codes drawn from the run's generator until it would stop: 1001 rejected
// candidates in a row, the table indexed as a run's.
std::vector<std::string> SaturatedCodes(int len, const char* keys_text, uint32_t seed) {
  const KeyList keys = ParseGenKeys(keys_text);
  CodeTable table;
  table.SetCapacity(1 << 20);
  table.UseIndex(ChooseDistanceIndex(IndexNeeds::ForKeys(len, keys, kNoMemoryCeiling)));
  ReproducibleRandom random(nullptr, seed);
  const CodeGenerator generate = GeneratorsByLength(len);
  std::vector<std::string> codes;
  for (int rejected = 0; rejected <= 1000;) {
    const uint8_t key = keys.KeyTable[random.Draw(static_cast<uint32_t>(keys.KeyCount))];
    const CodeValue code = generate(random, key);
    if (table.CodeCount() > 0 && !table.IsDistinctCode(code, len)) {
      ++rejected;
      continue;
    }
    rejected = 0;
    table.Append(code);
    codes.push_back(CodeToText(code, len));
  }
  return codes;
}

// The room is estimated key by key under the key list in force: the
// database's, or without it one given for the estimate. A saturated key
// beside an empty one: the first has next to no room, the second about what
// the first took (their codes differ in two keyed digits, so neither takes
// the other's room). The function a status calls gives the same figures.
TEST_P(CodeListVerifierTest, RoomIsEstimatedKeyByKeyUnderTheKeyListInForce) {
  const std::vector<std::string> full = SaturatedCodes(8, "5", 17);
  const struct Case {
    const char* name;
    bool database;  // the key list and the PINs read, else the list given
    const char* keys;
    const char* drawn_under;
  } cases[] = {{"database", true, "5,6", " under the key list; "},
               // 133 carries the digits of 5: two keys all the same.
               {"given", false, "6,5,133", " under the key list of /keys; "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerifyRequest request = c.database ? WithPins({}) : VerifyRequest();
    if (c.database) {
      request.KeysRead = true;
      request.GenKeys = c.keys;
    } else {
      request.RoomKeysGiven = true;
      request.RoomKeys = c.keys;
    }
    console_.lines.clear();
    const VerifyReport report = Verify(8, Records(full), std::move(request));
    ASSERT_EQ(report.TotalViolations(), 0u);
    ASSERT_EQ(report.RoomPerKey.size(), 2u);
    const KeyRoom& full_key = report.RoomPerKey[0];
    const KeyRoom& empty_key = report.RoomPerKey[1];
    EXPECT_EQ(full_key.key, 5);
    EXPECT_EQ(empty_key.key, 6);
    EXPECT_EQ(report.CandidatesDrawn, 2 * kRoomCandidates);
    EXPECT_EQ(empty_key.free, kRoomCandidates);
    EXPECT_LT(full_key.free, kRoomCandidates / 20);
    EXPECT_LT(full_key.room, full.size() / 20);
    EXPECT_GT(static_cast<double>(empty_key.room), 0.8 * static_cast<double>(full.size()));
    EXPECT_LT(static_cast<double>(empty_key.room), 1.25 * static_cast<double>(full.size()));
    EXPECT_EQ(report.Room, full_key.room + empty_key.room);

    const std::string line = RoomLine(report);
    EXPECT_EQ(console_.lines.back(), line);
    EXPECT_NE(line.find(c.drawn_under), std::string::npos) << line;
    EXPECT_NE(line.find("; per key: 5: "), std::string::npos) << line;
    EXPECT_NE(line.find(", 6: "), std::string::npos) << line;
    const std::string uncounted = "; issued PINs not counted";
    EXPECT_EQ(line.size() > uncounted.size() &&
                  line.compare(line.size() - uncounted.size(), uncounted.size(), uncounted) == 0,
              !c.database)
        << line;

    CodeTable records;
    records.SetCapacity(1 << 20);
    records.UseIndex(ChooseDistanceIndex(IndexNeeds::ForCheck(8, full.size(), nullptr, false)));
    for (const std::string& code : full) records.Append(CodeFromText(code));
    const std::vector<KeyRoom> rooms = RoomPerKey(8, ParseGenKeys(c.keys), records);
    ASSERT_EQ(rooms.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(rooms[i].key, report.RoomPerKey[i].key);
      EXPECT_EQ(rooms[i].free, report.RoomPerKey[i].free);
      EXPECT_EQ(rooms[i].room, report.RoomPerKey[i].room);
    }
  }
  // A given list that does not parse is refused before the file is read.
  VerifyRequest bad;
  bad.RoomKeysGiven = true;
  bad.RoomKeys = "5,,6";
  console_.lines.clear();
  EXPECT_THROW(Verify(8, Records(full), std::move(bad)), ConversionFailure);
  EXPECT_TRUE(console_.lines.empty());
}

// The room left: for a file that a run filled to its end, a few per cent of
// what the space took; for the first tenth of that file, about the other
// nine tenths. The estimate draws the candidates under the key list, or
// without it under the records' keys.
TEST_P(CodeListVerifierTest, RoomBeforeSaturationFollowsHowFullTheFileIs) {
  struct Case {
    int len;
    const char* keys;
    bool key_list_read;
  };
  for (const Case& c : {Case{5, "5", false}, Case{8, "5", true}, Case{8, "5", false}}) {
    SCOPED_TRACE(testing::Message() << c.len << " digits, key list read: " << c.key_list_read);
    const std::vector<std::string> full = SaturatedCodes(c.len, c.keys, 17);
    const std::vector<std::string> tenth(full.begin(), full.begin() + full.size() / 10);
    for (const std::vector<std::string>* codes : {&full, &tenth}) {
      VerifyRequest request;
      request.KeysRead = c.key_list_read;
      request.GenKeys = c.keys;
      console_.lines.clear();
      const VerifyReport report = Verify(c.len, Records(*codes), std::move(request));
      ASSERT_EQ(report.TotalViolations(), 0u);
      EXPECT_EQ(report.CandidatesDrawn, kRoomCandidates);
      EXPECT_EQ(report.DrawnUnderKeyList, c.key_list_read);
      EXPECT_EQ(console_.lines.back(), RoomLine(report));
      const double to_go = static_cast<double>(full.size() - codes->size());
      if (codes == &full) {
        EXPECT_LT(report.CandidatesFree, kRoomCandidates / 20);
        EXPECT_LT(report.Room, full.size() / 20) << console_.lines.back();
      } else {
        EXPECT_GT(static_cast<double>(report.Room), 0.8 * to_go) << console_.lines.back();
        EXPECT_LT(static_cast<double>(report.Room), 1.25 * to_go) << console_.lines.back();
      }
    }
  }
  // A keyed length without a key list or a record: nothing to draw under.
  console_.lines.clear();
  const VerifyReport nothing = Verify(8, "");
  EXPECT_EQ(nothing.CandidatesDrawn, 0u);
  EXPECT_EQ(RoomLine(nothing), "");
}

// Only the first malformed records' places are kept, as many as there are
// lines: a file of bad records costs no memory per record. The record
// numbers of the lines stay right up to the last line: 99 malformed records
// leave one line for a record after them, 100 leave none.
TEST_P(CodeListVerifierTest, MalformedRecordsAreCountedBeyondTheLinesWithoutBeingKept) {
  for (uint64_t bad : {uint64_t{99}, uint64_t{100}, uint64_t{5000}}) {
    SCOPED_TRACE(bad);
    std::vector<std::string> codes(static_cast<size_t>(bad), "12a45");
    codes.push_back("54321");
    codes.push_back("54320");
    console_.lines.clear();
    const VerifyReport report = Verify(5, Records(codes));
    EXPECT_EQ(report.Violations[kRuleFormat], bad);
    EXPECT_EQ(report.Violations[kRuleNearRecord], 1u);
    const std::vector<std::string> lines = ViolationLines();
    if (bad == 99) {
      ASSERT_EQ(lines.size(), 100u);
      EXPECT_EQ(lines[99],
                "Record 101: 54320 is within one digit of record 100: 54321 (near record)");
    } else {
      ASSERT_EQ(lines.size(), 101u);
      EXPECT_EQ(lines[99], "Record 100: 12a45 is not 5 decimal digits and a zero byte (format)");
      EXPECT_EQ(lines[100], "... " + std::to_string(bad + 1 - 100) + " more violations not shown");
    }
  }
}

// A writer that ignores the lock changes a record after the load: a check
// that reads the file again says so rather than check other records than
// it counted.
TEST_P(CodeListVerifierTest, ARecordChangedAfterTheLoadIsNoticedWhenTheFileIsReadAgain) {
  constexpr int kLen = 14;
  std::vector<std::string> codes;
  for (uint32_t i = 0; i < 3000; ++i) codes.push_back(KeyedCode(5, kLen, i + 1));
  const size_t changed_digit = 2999 * (kLen + 1) + 9;
  const std::string bytes = Records(codes);
  test_support::ChangedAtSecondReading changing(SystemPlatform().files, changed_digit,
                                                bytes[changed_digit] == '0' ? '1' : '0');
  files_ = &changing;
  const std::string message = FailureOf([&] { Verify(kLen, bytes); });
#if defined(_WIN32)
  // The check's handle shares nothing: no writer opens the file meanwhile.
  const bool read_again_after_a_change = false;
  EXPECT_FALSE(changing.Changed());
#else
  const bool read_again_after_a_change = GetParam() == 0;
  EXPECT_EQ(changing.Changed(), read_again_after_a_change);
#endif
  if (read_again_after_a_change) {
    EXPECT_EQ(message, "Failure: Файл кодов изменился во время чтения: " + FileName(kLen));
  } else {
    // Held records are read once: there is no second reading to change.
    EXPECT_EQ(message, "no failure");
    EXPECT_EQ(SummaryLine().rfind("Records checked 3000; violations: format 0,", 0), 0u)
        << SummaryLine();
  }
}

INSTANTIATE_TEST_SUITE_P(Records, CodeListVerifierTest, ::testing::Values(kRecordsHeldAtMost, 0),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                           return info.param == 0 ? std::string("ReadAgain") : std::string("Held");
                         });

}  // namespace
}  // namespace codepregen
