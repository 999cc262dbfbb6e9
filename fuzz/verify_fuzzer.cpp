// The code list check on arbitrary bytes, through the real file system, with
// a few issued PINs and a key list as a database would give them. Input byte
// 0 picks the code length (its value mod 10), whether the neighbour lengths
// are checked (bit of value / 10), whether the database was read at all
// (bit of value / 20) and whether the records are read again from the file
// for each step rather than held (bit of value / 40); the rest is the
// file. Whatever the bytes, the check ends with a report whose counts agree
// with the file, writes one line per violation up to its limit, and leaves
// the file as it was.
#include <sys/prctl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/scratch_files.h"
#include "generation/code_list_verifier.h"
#include "generation/code_value.h"
#include "platform/failure.h"
#include "platform/platform.h"
#include "tests/test_support.h"

using namespace codepregen;
using namespace codepregen::fuzz;

namespace {

// Issued PINs: the first code_len characters of each. One holds a letter, as
// a hexadecimal PIN in the database may.
constexpr const char* kPins[] = {"12345678901234", "98765432109876", "5a555555555555",
                                 "00000000000000"};
constexpr const char* kShorterPin = "2345678901234";
constexpr const char* kLongerPin = "123456789012345";
constexpr const char* kGenKeys = "1-5,7,64-70";

// Digit groups in which two packed codes of |code_len| groups differ.
int GroupsApart(CodeValue a, CodeValue b, int code_len) {
  int apart = 0;
  for (int i = 0; i < code_len; ++i) apart += ((a >> (4 * i)) & 0xF) != ((b >> (4 * i)) & 0xF);
  return apart;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The distance indexes ask for large pages; a few codes then touch dozens
  // of them, and clearing those 2 MB pages for every input would be most of
  // the fuzzer's time. Small pages change no answer.
  (void)prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ScratchFolder() + "/Codes.lst";
  static std::unique_ptr<NamedLock> lock =
      SystemPlatform().locks->Open("codepregen-fuzz-verify", path);
  static test_support::FakeConsole console;
  static std::string after;
  if (size == 0) return 0;
  const int code_len = 5 + data[0] % 10;
  const bool neighbours = (data[0] / 10) % 2 == 1;
  const bool database_read = (data[0] / 20) % 2 == 0;
  const bool read_again = (data[0] / 40) % 2 == 1;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  WriteWholeFile(path, bytes.data(), bytes.size());

  VerifyRequest request;
  request.CodeLen = code_len;
  // Each of the room estimate's candidates may fault in a page of a bitmap
  // of up to 125 MB that a small file leaves untouched; a few keep the
  // estimate's path covered at fuzzing speed.
  request.RoomCandidates = 64;
  if (read_again) request.RecordsHeldAtMost = 0;
  std::vector<CodeValue> pins;
  if (database_read) {
    request.PinsRead = true;
    request.KeysRead = true;
    request.GenKeys = kGenKeys;
    request.Pins.SetCapacity(std::size(kPins));
    for (const char* pin : kPins) {
      pins.push_back(CodeFromText(std::string(pin, static_cast<size_t>(code_len))));
      request.Pins.Append(pins.back());
    }
    if (neighbours) {
      request.NeighboursRead = true;
      request.ShorterPins = {std::string(kShorterPin, static_cast<size_t>(code_len - 1))};
      if (code_len < kMaxCodeLen) {
        request.LongerPins = {std::string(kLongerPin, static_cast<size_t>(code_len + 1))};
      }
    }
  }
  console.lines.clear();
  VerifyReport report;
  try {
    report = VerifyCodeList(request, path, lock.get(), SystemPlatform().files, &console);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.Message().c_str());
    FUZZ_CHECK(!"the check of an existing file failed");
  }

  // The file's own count of records and of malformed ones, and the packed
  // values of the well-formed ones.
  const size_t record_size = static_cast<size_t>(code_len) + 1;
  const size_t records = bytes.size() / record_size;
  uint64_t malformed = bytes.size() % record_size != 0 ? 1 : 0;
  std::vector<CodeValue> codes;
  for (size_t i = 0; i < records; ++i) {
    const char* record = bytes.data() + i * record_size;
    bool digits = record[code_len] == '\0';
    CodeValue value = 0;
    for (int k = 0; k < code_len && digits; ++k) {
      digits = record[k] >= '0' && record[k] <= '9';
      value = (value << 4) | static_cast<CodeValue>(record[k] - '0');
    }
    if (digits) {
      codes.push_back(value);
    } else {
      ++malformed;
    }
  }
  FUZZ_CHECK(report.CodeLen == code_len);
  FUZZ_CHECK(report.Records == records);
  FUZZ_CHECK(report.Checked[kRuleFormat] && report.Violations[kRuleFormat] == malformed);
  FUZZ_CHECK(report.Checked[kRuleKey] == (database_read && code_len >= 8));
  FUZZ_CHECK(report.Violations[kRuleKey] <= (report.Checked[kRuleKey] ? codes.size() : 0));
  FUZZ_CHECK(report.Checked[kRuleNearPin] == database_read);
  FUZZ_CHECK(report.PinCount == (database_read ? std::size(kPins) : 0));
  FUZZ_CHECK(report.Checked[kRuleNeighbourLength] == (database_read && neighbours));
  FUZZ_CHECK(report.Violations[kRuleNeighbourLength] <=
             (report.Checked[kRuleNeighbourLength] ? codes.size() : 0));
  FUZZ_CHECK(report.Checked[kRuleNearRecord]);

  // Closeness by the plain definition, while the file is small enough for
  // comparing every pair at fuzzing speed.
  if (codes.size() <= 128) {
    uint64_t near_pin = 0;
    uint64_t near_record = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
      for (CodeValue pin : pins) {
        if (GroupsApart(codes[i], pin, code_len) < 2) {
          ++near_pin;
          break;
        }
      }
      for (size_t j = 0; j < i; ++j) {
        if (GroupsApart(codes[i], codes[j], code_len) < 2) {
          ++near_record;
          break;
        }
      }
    }
    FUZZ_CHECK(report.Violations[kRuleNearPin] == near_pin);
    FUZZ_CHECK(report.Violations[kRuleNearRecord] == near_record);
  }

  // Two opening lines, one line per violation up to the limit, one line for
  // the rest, the summary, then the records per key and the room left when
  // there is something to say.
  const uint64_t total = report.TotalViolations();
  const uint64_t shown = total < kMaxViolationLines ? total : kMaxViolationLines;
  FUZZ_CHECK(report.LinesWritten == shown);
  const std::string per_key = RecordsPerKeyLine(report);
  const std::string room = RoomLine(report);
  const size_t summary_at = 2 + shown + (total > shown ? 1 : 0);
  FUZZ_CHECK(console.lines.size() ==
             summary_at + 1 + (per_key.empty() ? 0 : 1) + (room.empty() ? 0 : 1));
  uint64_t per_key_total = 0;
  for (uint64_t count : report.RecordsPerKey) per_key_total += count;
  FUZZ_CHECK(per_key_total == (code_len >= 8 ? codes.size() : 0));
  FUZZ_CHECK(report.CandidatesFree <= report.CandidatesDrawn);
  FUZZ_CHECK(console.lines[0] == "Opening pregenerated codes file " + path);
  FUZZ_CHECK(console.lines[1] == "Checking " + std::to_string(records) + " records");
  for (uint64_t i = 0; i < shown; ++i) FUZZ_CHECK(StartsWith(console.lines[2 + i], "Record "));
  if (total > shown) {
    FUZZ_CHECK(console.lines[2 + shown] ==
               "... " + std::to_string(total - shown) + " more violations not shown");
  }
  FUZZ_CHECK(console.lines[summary_at] == VerifySummaryLine(report));
  if (!per_key.empty()) FUZZ_CHECK(console.lines[summary_at + 1] == per_key);
  if (!room.empty()) FUZZ_CHECK(console.lines.back() == room);

  ReadWholeFile(path, &after);
  FUZZ_CHECK(after == bytes);  // a check never writes the file
  return 0;
}
