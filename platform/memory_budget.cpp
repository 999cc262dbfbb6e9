#include "platform/memory_budget.h"

#include <atomic>
#include <string>

namespace codepregen {
namespace {

std::atomic<uint64_t> g_ceiling{kNoMemoryCeiling};
std::atomic<uint64_t> g_held{0};

}  // namespace

std::string MebibytesDown(uint64_t bytes) { return std::to_string(bytes >> 20); }

std::string MebibytesUp(uint64_t bytes) {
  return std::to_string((bytes >> 20) + ((bytes & 0xFFFFF) != 0));
}

MemoryCeilingReached::MemoryCeilingReached(uint64_t requested, uint64_t held, uint64_t ceiling)
    : MemoryFailure("Не хватает памяти: занято " + MebibytesUp(held) + " МБ, нужно ещё " +
                    MebibytesUp(requested) + " МБ, можно использовать " + MebibytesDown(ceiling) +
                    " МБ"),
      requested_(requested),
      held_(held),
      ceiling_(ceiling) {}

void MemoryBudget::SetCeiling(uint64_t bytes) { g_ceiling.store(bytes); }
uint64_t MemoryBudget::Ceiling() { return g_ceiling.load(); }
uint64_t MemoryBudget::Held() { return g_held.load(); }

void MemoryBudget::Charge(uint64_t bytes) {
  const uint64_t ceiling = g_ceiling.load();
  uint64_t held = g_held.load();
  do {
    if (bytes > ceiling || held > ceiling - bytes) throw MemoryCeilingReached(bytes, held, ceiling);
  } while (!g_held.compare_exchange_weak(held, held + bytes));
}

void MemoryBudget::Refund(uint64_t bytes) { g_held.fetch_sub(bytes); }

}  // namespace codepregen
