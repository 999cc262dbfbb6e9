// A check of many codes at once (DistanceIndex::FindCodesNearOthers) over
// the part-pairs index: two codes within one digit of each other share a
// bucket in one filing at least, so each bucket is searched for entries
// near one another.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "generation/code_value.h"
#include "generation/index/part_pairs_filing.h"

namespace codepregen {
namespace part_pairs {

// Calls |report| with each entry of |bucket| (reordered at will) that
// equals another in its bits above |part_bits| and in all but at most one
// digit below: each pair compared while they are few, else sorted and
// each entry's equals and variants in one digit looked up.
template <typename Near>
void ForEachNearInBucket(std::vector<uint32_t>* bucket, int part_bits, Near report) {
  const std::vector<uint32_t>& entries = *bucket;
  const size_t count = entries.size();
  constexpr size_t kPairwise = 64;
  if (count <= kPairwise) {
    uint64_t marked = 0;
    for (size_t i = 0; i < count; ++i) {
      for (size_t j = i + 1; j < count; ++j) {
        const uint32_t diff = entries[i] ^ entries[j];
        if ((diff >> part_bits) == 0 && WithinOneDigit(diff)) {
          marked |= (uint64_t{1} << i) | (uint64_t{1} << j);
        }
      }
    }
    for (size_t i = 0; i < count; ++i) {
      if (marked >> i & 1) report(entries[i]);
    }
    return;
  }
  std::sort(bucket->begin(), bucket->end());
  for (size_t i = 0; i < count; ++i) {
    const uint32_t entry = entries[i];
    bool found = (i > 0 && entries[i - 1] == entry) || (i + 1 < count && entries[i + 1] == entry);
    for (int g = 0; g < part_bits / 4 && !found; ++g) {
      for (uint32_t value = 0; value < 16 && !found; ++value) {
        const uint32_t variant = (entry & ~(uint32_t{0xF} << (4 * g))) | (value << (4 * g));
        found = variant != entry && std::binary_search(entries.begin(), entries.end(), variant);
      }
    }
    if (found) report(entry);
  }
}

// Appends to |found| every code of |filings|' stretches (codes of
// |code_len| digits) that is within one digit of another there, each once
// or more; false, |found| then of no meaning, when that would list more
// than |most| codes in all. Each filing is walked on a thread of its own.
bool FindNearPairs(const Filings& filings, int code_len, uint64_t most,
                   std::vector<CodeValue>* found);

}  // namespace part_pairs
}  // namespace codepregen
