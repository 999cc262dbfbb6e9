// The code list file on arbitrary bytes, through the real file system: the
// first input byte picks the code length, the rest is the file. Loading
// either takes in every whole record or fails at the first record that is
// not as the writer makes it, naming it, and leaves the table as it was. An
// append afterwards starts on a record boundary and keeps the whole records
// before it; after a failed load it reads them as others' records, skips
// and counts the damaged ones, naming the first, and takes in the rest.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/scratch_files.h"
#include "generation/code_list_file.h"
#include "generation/code_value.h"
#include "platform/failure.h"
#include "platform/platform.h"
#include "tests/test_support.h"

using namespace codepregen;
using namespace codepregen::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ScratchFolder() + "/Codes.lst";
  // A lock of its own beside the scratch file (in a folder of this
  // process's own), so that fuzzing never holds up real generators.
  static std::unique_ptr<NamedLock> lock =
      SystemPlatform().locks->Open("codepregen-fuzz-code-file", path);
  static test_support::FakeConsole console;
  if (size == 0) return 0;
  const int code_len = 5 + data[0] % 10;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  WriteWholeFile(path, bytes.data(), bytes.size());
  static std::string after;
  FileSystem* files = SystemPlatform().files;
  const size_t record = static_cast<size_t>(code_len) + 1;
  const size_t records = bytes.size() / record;

  // One table for all inputs: a fresh one would cost each input half a
  // megabyte of zeroed memory, most of the fuzzer's time.
  static CodeTable table;
  table.Clear();
  if (table.Capacity() < 65536) table.SetCapacity(65536);
  table.Append(0);
  console.lines.clear();
  SharedCodeList list(path, code_len, lock.get(), files, &console);
  bool loaded = true;
  std::string hint;
  try {
    list.Load(&table);
  } catch (const ConversionFailure& failure) {
    loaded = false;
    hint = failure.Hint();
  }
  // Exactly the files whose whole records are as the writer makes them
  // (decimal digits and a zero byte) load, each record as the code its
  // digits write; any other is refused at its first other record.
  size_t first_damaged = records;
  size_t damaged = 0;
  for (size_t r = 0; r < records; ++r) {
    bool sound = true;
    for (size_t k = 0; k < record; ++k) {
      const char c = bytes[r * record + k];
      if (!(k == static_cast<size_t>(code_len) ? c == '\0' : c >= '0' && c <= '9')) sound = false;
    }
    if (!sound) {
      if (first_damaged == records) first_damaged = r;
      ++damaged;
    }
  }
  const bool as_written = first_damaged == records;
  FUZZ_CHECK(loaded == as_written);
  if (!loaded) {
    FUZZ_CHECK(hint.rfind("Запись " + std::to_string(first_damaged + 1) + " файла кодов " + path +
                              " повреждена",
                          0) == 0);
  }
  if (as_written) {
    for (size_t i = 0; i < records; ++i) {
      FUZZ_CHECK(CodeToText(table[1 + i], code_len) == bytes.substr(i * record, code_len));
    }
  }
  if (loaded) {
    FUZZ_CHECK(table.CodeCount() == 1 + records);
    FUZZ_CHECK(table.Capacity() > table.CodeCount());
    for (size_t i = 1; i < table.CodeCount(); ++i) {
      FUZZ_CHECK(code_len == 16 || table[i] >> (4 * code_len) == 0);
    }
  } else {
    FUZZ_CHECK(table.CodeCount() == 1);
  }
  ReadWholeFile(path, &after);
  FUZZ_CHECK(after == bytes);  // reading never changes the file

  // Two new codes go in after the whole records; a trailing piece goes.
  // After a load that failed, the append reads the whole records as others':
  // the damaged ones are skipped and counted, the first named on a line of
  // its own, the rest taken in, and a new code near one of them is left out.
  table.MarkWritten();
  table.Append(0x12345678901234ull & ((uint64_t{1} << (4 * code_len)) - 1));
  table.Append(0x98765432109876ull & ((uint64_t{1} << (4 * code_len)) - 1));
  AppendCounts counts;
  list.Append(&table, SharedCodeList::Others::kTakeIn, &counts);
  ReadWholeFile(path, &after);
  FUZZ_CHECK(counts.damaged == (loaded ? 0 : damaged));
  FUZZ_CHECK(counts.taken_in == (loaded ? 0 : records - damaged));
  FUZZ_CHECK(counts.written + counts.dropped == 2);
  FUZZ_CHECK(!loaded || counts.written == 2);
  FUZZ_CHECK(after.size() == (records + counts.written) * record);
  FUZZ_CHECK(after.compare(0, records * record, bytes, 0, records * record) == 0);
  for (size_t i = records; i < records + counts.written; ++i) {
    FUZZ_CHECK(after[(i + 1) * record - 1] == '\0');
  }
  FUZZ_CHECK(!list.HasPending(table));
  size_t named = 0;
  const std::string naming =
      "Запись " + std::to_string(first_damaged + 1) + " файла кодов " + path + " повреждена ('";
  for (const std::string& line : console.lines) named += line.rfind(naming, 0) == 0;
  FUZZ_CHECK(named == (!loaded ? 1u : 0u));
  // A tail shorter than a record was cut off, and a line said so.
  const size_t tail = bytes.size() % record;
  size_t said = 0;
  for (const std::string& line : console.lines) said += line == TailCutLine(path, code_len, tail);
  FUZZ_CHECK(said == (tail != 0 ? 1u : 0u));
  return 0;
}
