// The distance index for codes short enough that one bit per code of the
// whole decimal space fits: 10^code_len bits, 12.5 KB for 5 digits to 125 MB
// for 9.
#pragma once

#include <memory>

#include "generation/index/distance_index.h"
#include "platform/memory_budget.h"

namespace codepregen {

// Exact for any candidate, one bit test each. REQUIRES: code_len <= 9.
std::unique_ptr<DistanceIndex> MakeWholeSpaceBitmapIndex(int code_len,
                                                         MemoryBudget* budget = nullptr);

}  // namespace codepregen
