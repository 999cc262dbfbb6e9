// A part-pairs index's filings built whole from a list that can be read
// twice (a code list file loaded at the start, a check's records): a first
// reading counts each bucket's entries, the stretches are made at their
// final sizes, and a second reading puts every entry straight into its
// place. Nothing is copied or merged again, and the only memory beside the
// result is the counts (4 bytes per bucket) and a chunk's scratch (32 MB
// at most per filing).
#pragma once

#include <cstdint>

#include "generation/code_value.h"
#include "generation/index/distance_index.h"
#include "generation/index/part_pairs_filing.h"
#include "generation/index/recent_codes.h"
#include "platform/memory_budget.h"

namespace codepregen {
namespace part_pairs {

struct BuildInput {
  // The recent codes, filed too unless their shard holds them already
  // (its recent_merged is |merging|).
  const RecentCodes* recent = nullptr;
  uint64_t merging = 0;
  CodeValue code_mask = 0;         // the groups of a code that count
  const RunKeys* run = nullptr;    // FilingsOf's; null: any candidate
  MemoryBudget* budget = nullptr;  // may be null
};

// Files every entry |filings| hold now, the recent codes and the |count|
// codes each reading of |codes| yields, |total| in all, into new
// stretches, each filing on a thread of its own; then puts them in place
// of the old, whose stretches are freed, every shard marked as holding the
// recent part |merging|. Whatever throws (memory, a reading of other
// codes than the first), |filings| are as they were; nothing throws once
// they begin to change.
void BuildFilingsWhole(Filings& filings, const BuildInput& in, uint64_t count, uint64_t total,
                       const RereadableCodes& codes);

}  // namespace part_pairs
}  // namespace codepregen
