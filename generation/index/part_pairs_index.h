// The distance index for long codes, or for many keys, where no bitmap over
// the keys' codes fits the memory a run may use: its size follows the codes
// stored (about 10 bytes per code at 10^9 codes of 14 digits), and a
// look-up reads three small buckets however many codes there are.
#pragma once

#include <cstdint>
#include <memory>

#include "generation/index/distance_index.h"
#include "platform/memory_budget.h"

namespace codepregen {

// An exact index for codes of |code_len| digits whose memory grows with the
// codes added. The digit positions are cut into three parts; a code within
// one digit of a candidate differs from it in one part at most, so it
// agrees with it on one of the three pairs of parts. Each code is filed
// three times, under each pair, with the third part beside it. |keys| (may
// be empty) only shapes the parts, so that the run's codes spread over as
// many buckets as they can; any candidate is answered exactly.
//
// The index never reads a code back from the table after Add returns: it
// keeps what it needs of every code itself. A look-up keeps the keys of
// the last few candidates for the steps of looking ahead, so even look-ups
// must not come from two threads at once.
//
// Memory grows in steps of a small share of itself. When Add cannot get
// the memory for a step (a MemoryFailure, or std::bad_alloc), the index
// answers exactly as before the call. When AddRange fails, it answers for
// every code added before the call and may answer for some codes of the
// failed batch too, never for any other. New codes wait in a small table
// until |first_merge_after| of them (later a share of all codes) are
// merged into the sorted part; tests make it small to see many merges.
// REQUIRES: kMinCodeLen <= code_len <= kMaxCodeLen.
constexpr uint32_t kPartPairsFirstMerge = 1 << 16;
std::unique_ptr<DistanceIndex> MakePartPairsIndex(int code_len, const uint8_t* keys, int key_count,
                                                  uint32_t first_merge_after = kPartPairsFirstMerge,
                                                  MemoryBudget* budget = nullptr);

// The same index for a generation run, whose candidates all carry one of
// |keys|: it also files no stored code that no such candidate can be near
// (part_pairs::RunKeys): at a keyed length, a decimal code whose key is two
// bits or more from every key of the run, or a code with a letter group
// whose other keyed digits carry none of the run's keys. Under one key that
// is 15 in 16 of PINs whose digits are spread evenly (8 keys of 128 reached).
//
// What it answers, then, for a code of 8 digits or more that no candidate
// of |keys| can be near (a far code), asked as if it were a candidate: true
// exactly when a code it files is near it; the far codes it was given count
// for nothing. That is exact for every candidate of the run, and enough for
// the run's other questions: a code others appended, of any key, asked
// whether it may be near one of the run's pending codes before they are
// compared (SharedCodeList::ReadOthers), since the pending codes carry the
// run's keys and so are filed, and a code near one of them shares its
// bucket in one filing whatever its own key. A question about pairs among
// the stored codes (FindCodesNearOthers) it cannot answer, and says so:
// a check uses the index for any candidate, MakePartPairsIndex.
// REQUIRES: as above, and CarriesKey(code_len), key_count > 0 (else there
// is nothing to pass over: the index is MakePartPairsIndex's).
std::unique_ptr<DistanceIndex> MakeRunPartPairsIndex(
    int code_len, const uint8_t* keys, int key_count,
    uint32_t first_merge_after = kPartPairsFirstMerge, MemoryBudget* budget = nullptr);

}  // namespace codepregen
