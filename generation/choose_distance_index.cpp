#include "generation/choose_distance_index.h"

#include "generation/keyed_bitmap_index.h"
#include "generation/keyed_digit_sets.h"
#include "generation/part_pairs_index.h"
#include "generation/whole_space_bitmap_index.h"
#include "platform/memory_budget.h"

namespace codepregen {

// The lengths whose whole decimal space fits a bitmap of at most 125 MB.
constexpr int kLongestWholeSpaceBitmap = 9;

std::unique_ptr<DistanceIndex> ChooseDistanceIndex(const IndexNeeds& needs) {
  const int len = needs.code_len;
  const KeyList& keys = needs.candidate_keys;
  // Candidates of known keys: one bit per code of those keys while the bits
  // leave three quarters of the run's memory to the table, else the index
  // whose memory follows the codes. A caller without a ceiling is given the
  // index of a machine of common size rather than one sized for unlimited
  // memory.
  if (CarriesKey(len) && keys.KeyCount > 0) {
    const uint64_t budget = needs.memory_budget_bytes == kNoMemoryCeiling
                                ? kAssumedRunMemory
                                : needs.memory_budget_bytes;
    if (KeyedBitmapBytes(len, keys.KeyTable, keys.KeyCount) <= budget / kKeyedBitmapShare) {
      return MakeKeyedBitmapIndex(len, keys.KeyTable, keys.KeyCount);
    }
    return MakePartPairsIndex(len, keys.KeyTable, keys.KeyCount);
  }
  // Candidates of any key: the whole space's bitmap while it is small, else
  // the index whose memory follows the codes.
  if (len <= kLongestWholeSpaceBitmap) return MakeWholeSpaceBitmapIndex(len);
  return MakePartPairsIndex(len, nullptr, 0);
}

}  // namespace codepregen
