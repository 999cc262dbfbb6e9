// The distance index for long codes whose candidates may carry any key: a
// hash table with one 32-bit entry per code and block of two or three digit
// positions, about 33 bytes per code. Sized once for a known count, it takes
// codes one by one at a constant cost.
#pragma once

#include <cstdint>
#include <memory>

#include "generation/index/distance_index.h"
#include "platform/memory_budget.h"

namespace codepregen {

// Exact for any candidate. REQUIRES: kMinCodeLen <= code_len <= kMaxCodeLen.
std::unique_ptr<DistanceIndex> MakeBlockHashIndex(int code_len, MemoryBudget* budget = nullptr);

// The bytes the index takes once Reserve has sized it for |codes| codes.
uint64_t BlockHashIndexBytes(int code_len, uint64_t codes);

}  // namespace codepregen
