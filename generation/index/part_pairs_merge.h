// A part-pairs filing's merge: the recent codes and a batch of new ones
// put into its stretches, one stretch at a time, so that the memory held
// at any moment exceeds the result by one stretch (two while a stretch is
// split) at most, and the new entries' scratch.
#pragma once

#include <cstdint>

#include "generation/code_value.h"
#include "generation/index/part_pairs_filing.h"
#include "generation/index/recent_codes.h"
#include "platform/memory_budget.h"

namespace codepregen {
namespace part_pairs {

// What a merge takes in besides the filing.
struct MergeInput {
  const RecentCodes* recent = nullptr;
  const CodeValue* batch = nullptr;  // |count| codes more, not in the recent part
  uint64_t count = 0;
  CodeValue code_mask = 0;       // the groups of a code that count
  const RunKeys* run = nullptr;  // FilingsOf's; null: any candidate
  // The recent part's generation plus one: a shard whose recent_merged is
  // this holds the recent codes already (a merge tried again skips it).
  uint64_t merging = 0;
  MemoryBudget* budget = nullptr;  // may be null
};

// Merges the new entries of filing |f| of |filings| into its stretches.
// Whatever throws, every shard holds either its old entries or all of its
// new ones too, and says which by its recent_merged.
void MergeFiling(Filings& filings, int f, const MergeInput& in);

// Puts the entries from |entries| in the order of their shards (the
// leading bits above |shard_shift|), in place: shard k's entries go to
// begins[k] .. begins[k + 1] - 1, which REQUIRES as many of them as that.
void GroupByShard(uint64_t* entries, const uint64_t (&begins)[kShards + 1], int shard_shift);

}  // namespace part_pairs
}  // namespace codepregen
