// The part-pairs index's new codes, before they are merged into its
// stretches: an open-addressing table of whole codes, each put in once per
// filing it goes into, at a home that depends on the code's key in that
// filing alone, so that every code sharing the key with a candidate lies
// on the candidate's probe from the same home.
#pragma once

#include <cstddef>
#include <cstdint>

#include "generation/code_value.h"
#include "generation/prefetch.h"
#include "platform/large_memory.h"
#include "platform/memory_budget.h"

namespace codepregen {

class RecentCodes {
 public:
  RecentCodes() = default;
  RecentCodes(const RecentCodes&) = delete;
  RecentCodes& operator=(const RecentCodes&) = delete;

  // A table of |slots| empty slots, charged to |budget| (may be null), in
  // place of any before. REQUIRES: at most half of them will be in use.
  void Allocate(size_t slots, MemoryBudget* budget) {
    block_ = LargeZeroedBlock(slots * sizeof(uint64_t), budget);
    slots_ = static_cast<uint64_t*>(block_.data());
    slot_count_ = slots;
  }
  // No table: every probe ends at once.
  void Drop() {
    block_ = LargeZeroedBlock();
    slots_ = no_slots_;
    slot_count_ = 1;
  }
  bool Allocated() const { return block_.size() != 0; }
  size_t Slots() const { return slot_count_; }
  size_t MemoryBytes() const { return block_.size(); }

  // The home of a code whose key in filing |filing| is |key|, of
  // |key_bits| bits: from the key's leading 32 bits, whose values spread
  // evenly once it is scrambled.
  size_t Home(uint64_t key, int key_bits, int filing) const {
    const uint64_t leading = key_bits >= 32 ? key >> (key_bits - 32) : key << (32 - key_bits);
    return static_cast<size_t>(((leading ^ (static_cast<uint64_t>(filing) << 30)) * slot_count_) >>
                               32);
  }
  void PrefetchHome(size_t home) const { PrefetchLine(slots_ + home); }

  // Puts |code| (of at most 56 bits) in for |filing| at the first free
  // slot from |home| on.
  void Put(CodeValue code, int filing, size_t home) {
    size_t slot = home;
    while (slots_[slot] != 0) slot = Next(slot);
    slots_[slot] = code | (static_cast<uint64_t>(filing) << kFilingShift) | kOccupied;
  }

  // True when a code put in at |home| or on its probe differs from
  // |candidate| in one digit at most of the groups in |code_mask|.
  bool AnyWithinOneDigit(size_t home, CodeValue candidate, CodeValue code_mask) const {
    for (size_t slot = home; slots_[slot] != 0; slot = Next(slot)) {
      if (WithinOneDigit((slots_[slot] ^ candidate) & code_mask)) return true;
    }
    return false;
  }

  // Calls |visit| with each code put in for |filing|, in the order of the
  // slots.
  template <typename Visit>
  void ForEachOf(int filing, Visit visit) const {
    for (size_t slot = 0; slot < slot_count_; ++slot) {
      const uint64_t held = slots_[slot];
      if (held != 0 && static_cast<int>((held & ~kOccupied) >> kFilingShift) == filing) {
        visit(static_cast<CodeValue>(held & kCodeBits));
      }
    }
  }

 private:
  static constexpr uint64_t kOccupied = uint64_t{1} << 63;
  // A slot keeps, above the code's 56 bits at most, the filing it was put
  // in for.
  static constexpr int kFilingShift = 56;
  static constexpr uint64_t kCodeBits = (uint64_t{1} << kFilingShift) - 1;

  size_t Next(size_t slot) const { return slot + 1 == slot_count_ ? 0 : slot + 1; }

  LargeZeroedBlock block_;
  uint64_t no_slots_[1] = {};
  uint64_t* slots_ = no_slots_;
  size_t slot_count_ = 1;
};

}  // namespace codepregen
