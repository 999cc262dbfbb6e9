// The issued PINs into the run's index at its start: a table of COUNT
// random PINs of LEN digits (each digit drawn alone, as the issued PINs of a
// database are spread), then the index a run under KEYS gets, filed with
// them, as a run does once the database is read. Prints nanoseconds per PIN
// and the index's memory, the least of REPETITIONS.
//
//   codepregen_issued_pins_bench LEN KEYS COUNT [REPETITIONS] [MEMORY_BYTES]
//
// MEMORY_BYTES is the run's memory the chooser assumes (default 24 GiB, the
// machine of the goals), so 12 digits under one key get the keyed bitmap.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "generation/code_table.h"
#include "generation/index/choose_distance_index.h"
#include "generation/key_list.h"

int main(int argc, char** argv) {
  using namespace codepregen;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s LEN KEYS COUNT [REPETITIONS] [MEMORY_BYTES]\n", argv[0]);
    return 2;
  }
  const int len = std::atoi(argv[1]);
  const KeyList keys = KeyListForLength(argv[2], len);
  const uint32_t count = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const int repetitions = argc > 4 ? std::atoi(argv[4]) : 3;
  const uint64_t memory = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : uint64_t{24} << 30;
  std::mt19937_64 random(20270104);
  std::vector<CodeValue> pins(count);
  for (CodeValue& pin : pins) {
    pin = 0;
    for (int d = 0; d < len; ++d) pin = (pin << 4) | random() % 10;
  }
  double least = 0;
  size_t index_bytes = 0;
  for (int r = 0; r < repetitions; ++r) {
    CodeTable table;
    table.SetCapacity(count + 1);
    for (CodeValue pin : pins) table.Append(pin);
    const auto begin = std::chrono::steady_clock::now();
    table.UseIndex(ChooseDistanceIndex(IndexNeeds::ForKeys(len, keys, memory)));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    index_bytes = table.IndexMemoryBytes();
    if (r == 0 || seconds < least) least = seconds;
    std::printf("repetition %d: %.3f s\n", r + 1, seconds);
  }
  std::printf("%u PINs of %d digits, key list %s: %.1f ns a PIN (least of %d), index %.1f MB\n",
              count, len, argv[2], least * 1e9 / count, repetitions, index_bytes / 1e6);
  return 0;
}
