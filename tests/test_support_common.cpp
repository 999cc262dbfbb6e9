/*
 * Implements the fakes' lookups and the readers that turn a run's output back into values a test
 * can compare. The fake data module either throws or hands out its prepared pins, and
 * MixedPlatform puts chosen fakes among the system services. Console lines go through
 * ReadStatusLine, on which StatusLinesOf and LastStatusCount rest. Code list bytes go through
 * RecordProblem for their form and RecordCodes for their values, which CloseCodes can then
 * compare.
 */
#include "tests/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "generation/code_table.h"
#include "generation/keyed_digit_sets.h"
#include "generation/status_line.h"
#include "platform/failure.h"

// The parts of the test support that are the same on every platform.
namespace codepregen::test_support {

bool FakeConsole::HasLine(const std::string& line) const {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

int FakeConsole::FindPrefix(const std::string& prefix) const {
  for (size_t i = 0; i < lines.size(); ++i) {
    // A line shorter than the prefix compares unequal, so it needs no length check of its own.
    if (lines[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
  }
  return -1;
}

bool FakeMessageBoxes::HasHint(const std::string& part) const {
  for (const std::string& hint : hints) {
    if (hint.find(part) != std::string::npos) return true;
  }
  return false;
}

FakeDataModule::~FakeDataModule() {
  // The release is the destruction itself, so the log and the console must both outlive the
  // module.
  if (log && console) log->lines_at_release = static_cast<int>(console->lines.size());
}

uint32_t FakeDataModule::LoadExistingCodes(int, CodeTable* table, std::string* keys_out) {
  // Throws before touching the table or the keys, so a failed read leaves the caller's objects as
  // they were.
  if (!readable) throw DatabaseUnavailable("connection refused", trouble, trouble_shown);
  table->SetCapacity(kCodeTableStep);
  for (CodeValue pin : pins) table->Append(pin);
  *keys_out = keys;
  return table->CodeCount();
}

void FakeDataModule::LoadNeighbourPins(std::vector<std::string>* shorter,
                                       std::vector<std::string>* longer, int code_len) {
  // The length is logged only after this check, so a failed read leaves |neighbour_len| unchanged.
  if (!readable) throw DatabaseFailure("connection refused");
  if (log) log->neighbour_len = code_len;
  *shorter = shorter_pins;
  *longer = longer_pins;
}

std::unique_ptr<TDM> Unreadable(const Platform&) { return std::make_unique<FakeDataModule>(); }

Platform MixedPlatform(Console* console, MessageBoxes* boxes, Clock* clock, Process* process) {
  // The platform gets plain pointers to the fakes, so these must outlive each use of it.
  Platform platform = SystemPlatform();
  if (console) platform.console = console;
  if (boxes) platform.boxes = boxes;
  if (clock) platform.clock = clock;
  if (process) platform.process = process;
  // Tests never write to the machine's log; one that looks at the lines sets
  // a log of its own.
  static FakeSystemLog discarded;
  // The log is static because the returned platform points to it. All platforms made here share
  // it, and its lines accumulate.
  platform.log = &discarded;
  return platform;
}

bool ReadStatusLine(const std::string& line, StatusFields* fields) {
  // The size is tested first so that the fixed positions can be indexed. The separators fit a time
  // written as NN.NN.NN NN:NN:NN; the digits themselves are not checked.
  if (line.size() != static_cast<size_t>(kStatusLineWidth) || line[2] != '.' || line[5] != '.' ||
      line[8] != ' ' || line[11] != ':' || line[14] != ':') {
    return false;
  }
  const std::string count = line.substr(kStatusTimeWidth, kStatusCountWidth);
  const std::string err100 = line.substr(kStatusTimeWidth + kStatusCountWidth, kStatusAverageWidth);
  const std::string err1000 =
      line.substr(kStatusTimeWidth + kStatusCountWidth + kStatusAverageWidth, kStatusAverageWidth);
  // strtoul and strtod skip the blanks that pad a column, and give 0 for a column without a
  // number.
  fields->count = static_cast<uint32_t>(std::strtoul(count.c_str(), nullptr, 10));
  fields->err100 = std::strtod(err100.c_str(), nullptr);
  fields->err1000 = std::strtod(err1000.c_str(), nullptr);
  return true;
}

std::vector<std::string> StatusLinesOf(const std::vector<std::string>& lines) {
  std::vector<std::string> status;
  StatusFields fields;
  for (const std::string& line : lines) {
    if (ReadStatusLine(line, &fields)) status.push_back(line);
  }
  return status;
}

long LastStatusCount(const std::vector<std::string>& lines) {
  long count = -1;
  StatusFields fields;
  for (const std::string& line : lines) {
    if (ReadStatusLine(line, &fields)) count = static_cast<long>(fields.count);
  }
  return count;
}

// Reports the first problem only, counting records from 0. With |code_len| 5 a record takes 6
// bytes: 18 bytes are three records, 17 are refused for their size, and an empty file passes.
std::string RecordProblem(const std::string& bytes, int code_len) {
  const size_t size = static_cast<size_t>(code_len) + 1;
  if (bytes.size() % size != 0) {
    return "size " + std::to_string(bytes.size()) + " is not whole records";
  }
  for (size_t at = 0; at < bytes.size(); at += size) {
    for (size_t i = 0; i + 1 < size; ++i) {
      if (bytes[at + i] < '0' || bytes[at + i] > '9') {
        return "record " + std::to_string(at / size) + " has a non-digit";
      }
    }
    if (bytes[at + size - 1] != '\0') {
      return "record " + std::to_string(at / size) + " lacks its zero byte";
    }
  }
  return "";
}

std::vector<CodeValue> RecordCodes(const std::string& bytes, int code_len) {
  const size_t size = static_cast<size_t>(code_len) + 1;
  std::vector<CodeValue> codes;
  // An incomplete record at the end is left out: 20 bytes of 6-byte records give three codes.
  for (size_t at = 0; at + size <= bytes.size(); at += size) {
    codes.push_back(CodeFromText(std::string_view(bytes.data() + at, size - 1)));
  }
  return codes;
}

long CloseCodes(const std::vector<CodeValue>& codes, int code_len) {
  // Sorted rather than hashed: a file of millions of records is checked in
  // seconds, and equal masked codes end up side by side.
  long found = 0;
  std::vector<CodeValue> masked(codes.size());
  for (int digit = 0; digit < code_len; ++digit) {
    // Each digit takes four bits, and 0xF is no decimal digit. At digit 1, 0x12345 and 0x12355
    // both become 0x123F5 and so match.
    const CodeValue mask = CodeValue{0xF} << (4 * digit);
    for (size_t i = 0; i < codes.size(); ++i) masked[i] = codes[i] | mask;
    std::sort(masked.begin(), masked.end());
    // A run of k equal values adds k - 1. Two codes that differ in one digit match at that
    // position only, while a code written twice matches at every position and adds |code_len|.
    for (size_t i = 1; i < masked.size(); ++i) found += masked[i] == masked[i - 1];
  }
  return found;
}

}  // namespace codepregen::test_support
