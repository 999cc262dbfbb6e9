// The distance index for long codes, or for many keys, where no bitmap over
// the keys' codes fits the memory a run may use, and for a check of more
// records than the block hash index may hold: its size follows the codes
// stored, about 9 bytes per code and a directory.
#pragma once

#include <cstdint>
#include <memory>

#include "generation/distance_index.h"

namespace codepregen {

// An exact index for codes of |code_len| digits whose memory grows with the
// codes added: each code is kept twice, once under each half of its digits,
// with the other half beside it. |keys| (may be empty) only shapes the
// halves so that the run's candidates spread evenly; any candidate is
// answered exactly. Memory grows in steps of a small share of itself; a step
// that fails to get its memory (std::bad_alloc, or whatever the allocation
// throws) leaves the index answering as before it, without the code whose
// Add failed. New codes wait in a small table until |first_merge_after| of
// them (later a share of all codes) are merged into the sorted part; tests
// make it small to see many merges. REQUIRES: 8 <= code_len <= kMaxCodeLen.
std::unique_ptr<DistanceIndex> MakeHalfSplitIndex(int code_len, const uint8_t* keys, int key_count,
                                                  uint32_t first_merge_after = 1 << 16);

}  // namespace codepregen
