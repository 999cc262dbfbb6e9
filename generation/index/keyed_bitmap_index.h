// The distance index for codes of 8 digits and more when the run's keys are
// known: one bit per code of each key's subspace, KeyedSubspaceSize bits per
// key (97.7 KB at 8 digits, 977 MB at 12).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "generation/index/distance_index.h"
#include "platform/memory_budget.h"

namespace codepregen {

// Bytes the keyed bitmap takes for |keys| at |code_len| digits: one region
// per key as codes carry it, however often the list names it.
size_t KeyedBitmapBytes(int code_len, const uint8_t* keys, int key_count);

// An index whose answer for a candidate that carries one of |keys| (its
// digits two to eight drawn from those keys' sets, as every candidate of a
// run under those keys) is one bit test. It answers for no other candidate:
// HasNear throws std::logic_error for one (stored codes of any key are
// taken in). REQUIRES: 8 <= code_len <= kMaxCodeLen, key_count >= 1.
std::unique_ptr<DistanceIndex> MakeKeyedBitmapIndex(int code_len, const uint8_t* keys,
                                                    int key_count, MemoryBudget* budget = nullptr);

}  // namespace codepregen
