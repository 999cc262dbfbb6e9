// Which distance index a code table gets: the one place that decides, and
// the decision table of docs/performance.md ("Which index a table gets") in
// code. Every index answers the same question exactly; they differ in what
// a candidate costs, what a stored code costs, and which candidates they are
// fast for.
#pragma once

#include <cstdint>
#include <memory>

#include "generation/index/distance_index.h"
#include "generation/key_list.h"
#include "platform/memory_budget.h"

namespace codepregen {

// What the table's index will be asked, and what it may hold.
struct IndexNeeds {
  int code_len = 0;
  // The keys every candidate carries (a generation run's key list), or none
  // when candidates may carry any key (a check of a code list file, whose
  // records are whatever was written). Only codes of 8 digits and more
  // carry keys.
  KeyList candidate_keys;
  // How many codes the index will hold, when the caller knows (a check
  // knows its records); 0 when it does not.
  uint64_t expected_codes = 0;
  // The memory the run may use in all, the table included; kNoMemoryCeiling
  // when the caller knows none.
  uint64_t memory_budget_bytes = kNoMemoryCeiling;
  // The budget the index charges its blocks to: the run's. None for a
  // benchmark or a test that sizes nothing by it.
  MemoryBudget* charge_to = nullptr;
  // The codes are added all at once and then asked which of them lie near
  // one another (CodeTable::FindCodesNearOthers), rather than asked one by
  // one as they are added.
  bool all_at_once = false;

  // Candidates of any key: a check of |expected_codes| records, or a test.
  static IndexNeeds AnyCandidate(int code_len, uint64_t expected_codes = 0,
                                 uint64_t memory_budget_bytes = kNoMemoryCeiling) {
    IndexNeeds needs;
    needs.code_len = code_len;
    needs.expected_codes = expected_codes;
    needs.memory_budget_bytes = memory_budget_bytes;
    return needs;
  }
  // A generation run's candidates, all of |keys|.
  static IndexNeeds ForKeys(int code_len, const KeyList& keys, uint64_t memory_budget_bytes) {
    IndexNeeds needs;
    needs.code_len = code_len;
    needs.candidate_keys = keys;
    needs.memory_budget_bytes = memory_budget_bytes;
    return needs;
  }
  // A run under |keys| that holds its blocks within |budget|: chosen for
  // the budget's ceiling, and charged to it (none: no ceiling).
  static IndexNeeds ForRun(int code_len, const KeyList& keys, MemoryBudget* budget) {
    IndexNeeds needs = ForKeys(code_len, keys, budget ? budget->Ceiling() : kNoMemoryCeiling);
    needs.charge_to = budget;
    return needs;
  }
  // The check of |expected_codes| records within |budget|, all at once or
  // one record after another.
  static IndexNeeds ForCheck(int code_len, uint64_t expected_codes, MemoryBudget* budget,
                             bool all_at_once = false) {
    IndexNeeds needs =
        AnyCandidate(code_len, expected_codes, budget ? budget->Ceiling() : kNoMemoryCeiling);
    needs.charge_to = budget;
    needs.all_at_once = all_at_once;
    return needs;
  }
};

// The keyed bitmap may take this share of a run's memory: the rest is for
// the code table (8 bytes per code) and the process.
constexpr uint64_t kKeyedBitmapShare = 4;
// The block hash index may take this share: it is the fastest index for
// candidates of any key, and where it does not fit the part-pairs index
// holds the same codes in about half its memory.
constexpr uint64_t kBlockHashShare = 2;
// Codes checked all at once, from this many on, take the part-pairs index
// whatever the memory: filing them and walking its buckets once beat asking
// the block hash index about each (14 digits: 3.4 against 5.9 s at 10^7
// records, 85 against 313 s at 2 x 10^8), in less memory.
constexpr uint64_t kAllAtOnceInPartPairsFrom = 10000000;
// The memory a run is taken to have when its caller names none: a machine of
// 8 GiB, so the keyed bitmap serves up to 2 GiB (13 keys at 11 digits, two
// at 12) and the block hash index about 1.6 * 10^8 codes.
constexpr uint64_t kAssumedRunMemory = uint64_t{8} << 30;

// The index for |needs|, empty. REQUIRES: kMinCodeLen <= code_len <=
// kMaxCodeLen.
std::unique_ptr<DistanceIndex> ChooseDistanceIndex(const IndexNeeds& needs);

}  // namespace codepregen
