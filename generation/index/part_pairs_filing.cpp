#include "generation/index/part_pairs_filing.h"

#include <algorithm>
#include <cmath>

#include "generation/index/bucket_split.h"
#include "generation/keyed_digit_sets.h"

namespace codepregen {
namespace part_pairs {
namespace {

// The cut (the first groups of the second and third parts) whose largest
// part is as small as it can be, counting at each position the values the
// run's codes take there: |bits_at| of them.
void BestCut(int code_len, const double* bits_at, int* low_end, int* high_end) {
  auto bits_of = [&](int first, int end) {
    double sum = 0;
    for (int g = first; g < end; ++g) sum += bits_at[g];
    return sum;
  };
  int best_low = 0, best_high = 0;
  double best = 0;
  for (int low = 1; low + 2 <= code_len; ++low) {
    for (int high = low + 1; high < code_len; ++high) {
      // A part of more digits than an entry holds cannot be compared.
      if (4 * std::max({low, high - low, code_len - high}) > kWidestEntry) continue;
      const double largest =
          std::max({bits_of(0, low), bits_of(low, high), bits_of(high, code_len)});
      if (best_low == 0 || largest < best - 1e-9) {
        best = largest;
        best_low = low;
        best_high = high;
      }
    }
  }
  *low_end = best_low;
  *high_end = best_high;
}

}  // namespace

void ChooseParts(int code_len, const uint8_t* keys, int key_count, Filings& filings) {
  // Ten values at each position, or five at a keyed position where every
  // key of the run names the same set.
  double bits_at[kMaxCodeLen];
  for (int g = 0; g < code_len; ++g) bits_at[g] = std::log2(10.0);
  if (CarriesKey(code_len) && key_count > 0) {
    for (int p = 0; p < kKeyedPositions; ++p) {
      bool same = true;
      for (int i = 1; i < key_count; ++i) same = same && ((keys[i] ^ keys[0]) >> p & 1) == 0;
      if (same) bits_at[KeyedGroup(code_len, p)] = std::log2(static_cast<double>(kDigitsPerSet));
    }
  }
  int low = 0, high = 0;
  BestCut(code_len, bits_at, &low, &high);
  const int firsts[kFilings] = {0, low, high};
  const int ends[kFilings] = {low, high, code_len};
  for (int f = 0; f < kFilings; ++f) {
    Filing& filing = filings[f];
    filing.part_first = firsts[f];
    filing.part_groups = ends[f] - firsts[f];
    filing.part_bits = 4 * filing.part_groups;
    filing.part_mask = LowGroups(filing.part_groups);
    filing.below_part = LowGroups(filing.part_first);
    filing.above_part = 4 * ends[f];
    const uint64_t largest_key = kPowersOfTen[code_len - filing.part_groups] - 1;
    int key_bits = 1;
    while ((largest_key >> key_bits) != 0) ++key_bits;
    filing.key_bits = key_bits;
    filing.scrambler = KeyScrambler(key_bits);
    filing.full_bits = key_bits + filing.part_bits;
    filing.shard_shift = filing.full_bits - kShardBits;
    for (Shard& s : filing.shards) s.width = filing.shard_shift;
  }
}

CodeValue CodeOfEntry(const Filing& filing, int code_len, uint64_t full) {
  uint64_t key = filing.scrambler.Unscramble(full >> filing.part_bits);
  CodeValue key_groups = 0;
  for (int g = 0; g < code_len - filing.part_groups; ++g, key /= 10) {
    key_groups |= CodeValue{key % 10} << (4 * g);
  }
  const CodeValue part = full & filing.part_mask;
  return ((key_groups >> (4 * filing.part_first)) << filing.above_part) |
         (part << (4 * filing.part_first)) | (key_groups & filing.below_part);
}

}  // namespace part_pairs
}  // namespace codepregen
