// Big zero-filled blocks for the distance indexes. Those are read and
// written at random places, so what they cost is mostly address translation
// and cache misses: where the system allows, the block is backed by large
// pages, which the processor's translation cache covers a hundred times
// further than small ones.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/memory_budget.h"

namespace codepregen {

class LargeZeroedBlock {
 public:
  LargeZeroedBlock() = default;
  // Reserves |bytes| bytes that read as zero; the system supplies the
  // memory as it is first touched. The address space taken is charged to
  // |budget| first (when there is one): throws MemoryCeilingReached past
  // its ceiling, SystemRefusedMemory when the system refuses.
  LargeZeroedBlock(size_t bytes, MemoryBudget* budget);
  ~LargeZeroedBlock() { Release(); }
  LargeZeroedBlock(LargeZeroedBlock&& other) noexcept { *this = std::move(other); }
  LargeZeroedBlock& operator=(LargeZeroedBlock&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      mapping_ = std::exchange(other.mapping_, nullptr);
      mapped_ = std::exchange(other.mapped_, 0);
      charge_ = std::move(other.charge_);
    }
    return *this;
  }
  LargeZeroedBlock(const LargeZeroedBlock&) = delete;
  LargeZeroedBlock& operator=(const LargeZeroedBlock&) = delete;

  // Aligned to at least 64 bytes (a cache line); null for an empty block.
  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  // Gives the mapping back to the system and leaves the block empty.
  void Release();

  void* data_ = nullptr;
  size_t size_ = 0;
  void* mapping_ = nullptr;  // what the system handed out, for the release
  size_t mapped_ = 0;
  ChargedBytes charge_;  // mapped_ bytes while there is a mapping
};

}  // namespace codepregen
