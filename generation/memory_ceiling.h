// The most a generation run may hold in its code table and distance index.
#pragma once

#include <cstdint>

#include "platform/memory_limit.h"

namespace codepregen {

// The ceiling of the MemoryBudget for a process whose budget holds |held|
// bytes now: those, and what the system leaves the process on top
// (MemoryLimits::SystemHeadroom) less a margin for the memory the budget
// does not count; lowered to the operator's limit when one is set. Throws
// Failure for an operator's value that is not a limit (see
// ParseMemoryLimit). kNoMemoryCeiling when neither the system nor the
// operator sets one.
uint64_t RunMemoryCeiling(MemoryLimits& limits, uint64_t held);

// The margin kept from |headroom|, see the source for its parts.
uint64_t MemoryMargin(uint64_t headroom);

}  // namespace codepregen
