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

}  // namespace codepregen
