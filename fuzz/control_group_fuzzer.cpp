// The control groups' memory limit on arbitrary text: the input is the
// mount table, the process's membership and the text of every limit file,
// separated by zero bytes. Whatever the texts, the limit found is that of a
// limit file or none; only limit files are read, and never through a ".."
// the mount table did not write itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/control_group_posix.h"

using namespace codepregen;

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  for (int i = 0; i < 2; ++i) {
    const size_t zero = input.find('\0', start);
    if (zero == std::string::npos) break;
    parts.push_back(input.substr(start, zero - start));
    start = zero + 1;
  }
  parts.push_back(input.substr(std::min(start, input.size())));
  parts.resize(3);
  const std::string& mount_table = parts[0];
  const std::string& membership = parts[1];
  const std::string& limit_text = parts[2];

  // A limit file's value is a number it writes, below 2^62, or none.
  const uint64_t file_limit = ParseControlGroupLimit(limit_text);
  if (file_limit != kNoControlGroupLimit) {
    FUZZ_CHECK(file_limit < (uint64_t{1} << 62));
    FUZZ_CHECK(limit_text.find(std::to_string(file_limit)) != std::string::npos);
  }

  // Without ".." in the mount table (nor an escape that could write one),
  // no path read may climb up.
  const bool table_climbs =
      mount_table.find("..") != std::string::npos || mount_table.find('\\') != std::string::npos;
  size_t reads = 0;
  const ReadTextFile read = [&](const std::string& path, std::string* text) {
    ++reads;
    FUZZ_CHECK(EndsWith(path, "/memory.max") || EndsWith(path, "/memory.limit_in_bytes"));
    if (!table_climbs) {
      FUZZ_CHECK(path.find("/../") == std::string::npos);
    }
    *text = limit_text;
    return true;
  };
  const uint64_t limit = ControlGroupMemoryLimit(mount_table, membership, read);
  FUZZ_CHECK(limit == kNoControlGroupLimit || limit == file_limit);
  if (reads == 0) FUZZ_CHECK(limit == kNoControlGroupLimit);
  return 0;
}
