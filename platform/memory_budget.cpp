/*
 * Words the refusal message and takes charges with a lock-free retry loop, so that threads
 * charging at once cannot overrun a ceiling together.
 */
#include "platform/memory_budget.h"

#include <string>

namespace codepregen {

std::string MebibytesDown(uint64_t bytes) { return std::to_string(bytes >> 20); }

std::string MebibytesUp(uint64_t bytes) {
  // 1048577 bytes give 1 + 1 = 2, while 1048576 give 1.
  return std::to_string((bytes >> 20) + ((bytes & 0xFFFFF) != 0));
}

MemoryCeilingReached::MemoryCeilingReached(uint64_t requested, uint64_t held, uint64_t ceiling)
    : MemoryFailure("Не хватает памяти: занято " + MebibytesUp(held) + " МБ, нужно ещё " +
                    MebibytesUp(requested) + " МБ, можно использовать " + MebibytesDown(ceiling) +
                    " МБ"),
      requested_(requested),
      held_(held),
      ceiling_(ceiling) {}

void MemoryBudget::Charge(uint64_t bytes) {
  const uint64_t ceiling = ceiling_.load();
  uint64_t held = held_.load();
  do {
    // Subtracting after the first test avoids the overflow held + bytes could have; a failed
    // exchange reloads held for a new test.
    if (bytes > ceiling || held > ceiling - bytes) throw MemoryCeilingReached(bytes, held, ceiling);
  } while (!held_.compare_exchange_weak(held, held + bytes));
}

}  // namespace codepregen
