#include "generation/memory_ceiling.h"

#include <algorithm>
#include <string>

#include "generation/memory_limit_text.h"
#include "platform/memory_budget.h"

namespace codepregen {

// The budget counts only the blocks that grow with the codes. Outside it
// the run still takes memory as it goes: the heap of small objects (status
// lines, file names, the neighbour PINs), the stack, the system's own
// structures, and while the code list file loads, its view. 64 MiB covers
// those with room to spare: a run under an address-space limit that
// stopped at its ceiling peaked 9 MiB above it. A sixteenth of the headroom more keeps a run from
// pressing a machine right up to its physical memory, where the system would take the page cache
// that the appends write through and start swapping the table.
uint64_t MemoryMargin(uint64_t headroom) {
  constexpr uint64_t kFixed = uint64_t{64} << 20;
  return std::min(headroom, kFixed + headroom / 16);
}

uint64_t RunMemoryCeiling(MemoryLimits& limits, uint64_t held) {
  uint64_t ceiling = kNoMemoryCeiling;
  const uint64_t headroom = limits.SystemHeadroom();
  if (headroom != kNoMemoryCeiling) {
    const uint64_t usable = headroom - MemoryMargin(headroom);
    ceiling = usable < kNoMemoryCeiling - held ? held + usable : kNoMemoryCeiling - 1;
  }
  std::string text;
  // The operator's value is checked even when the system's is lower: a
  // mistyped limit must not pass unnoticed on the machine where it happens
  // not to matter.
  if (limits.OperatorLimit(&text)) ceiling = std::min(ceiling, ParseMemoryLimit(text));
  return ceiling;
}

}  // namespace codepregen
