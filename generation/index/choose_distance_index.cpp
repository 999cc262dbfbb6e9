#include "generation/index/choose_distance_index.h"

#include "generation/index/block_hash_index.h"
#include "generation/index/keyed_bitmap_index.h"
#include "generation/index/part_pairs_index.h"
#include "generation/index/whole_space_bitmap_index.h"
#include "generation/keyed_digit_sets.h"
#include "platform/memory_budget.h"

namespace codepregen {

// The lengths whose whole decimal space fits a bitmap of at most 125 MB.
constexpr int kLongestWholeSpaceBitmap = 9;

std::unique_ptr<DistanceIndex> ChooseDistanceIndex(const IndexNeeds& needs) {
  const int len = needs.code_len;
  const KeyList& keys = needs.candidate_keys;
  // A caller without a ceiling is given the index of a machine of common
  // size rather than one sized for unlimited memory.
  const uint64_t budget =
      needs.memory_budget_bytes == kNoMemoryCeiling ? kAssumedRunMemory : needs.memory_budget_bytes;
  // Candidates of known keys (a generation run, many candidates per code
  // stored): one bit per code of those keys while the bits leave three
  // quarters of the run's memory to the table, else the index whose memory
  // follows the codes, shaped by the keys. Either passes over the stored
  // codes that no candidate of the keys can be near.
  if (CarriesKey(len) && keys.KeyCount > 0) {
    if (KeyedBitmapBytes(len, keys.KeyTable, keys.KeyCount) <= budget / kKeyedBitmapShare) {
      return MakeKeyedBitmapIndex(len, keys.KeyTable, keys.KeyCount, needs.charge_to);
    }
    return MakeRunPartPairsIndex(len, keys.KeyTable, keys.KeyCount, kPartPairsFirstMerge,
                                 needs.charge_to);
  }
  // Candidates of any key: one bit per code of the whole space where it
  // fits; beyond, the block hash index, which a check sizes once for its
  // records and which then takes each at a constant cost, unless it would
  // take more than its share, where the part-pairs index holds the same
  // codes in less, or the codes come many at once, which it files and
  // lists faster.
  if (len <= kLongestWholeSpaceBitmap) return MakeWholeSpaceBitmapIndex(len, needs.charge_to);
  const bool many_at_once = needs.all_at_once && needs.expected_codes >= kAllAtOnceInPartPairsFrom;
  if (!many_at_once && BlockHashIndexBytes(len, needs.expected_codes) <= budget / kBlockHashShare) {
    return MakeBlockHashIndex(len, needs.charge_to);
  }
  return MakePartPairsIndex(len, nullptr, 0, kPartPairsFirstMerge, needs.charge_to);
}

}  // namespace codepregen
