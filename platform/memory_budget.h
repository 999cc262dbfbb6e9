// The memory a run may hold in the blocks that grow with its codes: the code
// table's storage and the distance index. Each such block is charged here
// before it is taken, so that a run learns it would pass its ceiling while
// it still has the memory to save its codes and end in order, instead of
// being refused by the system half-way through a step.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "platform/failure.h"

namespace codepregen {

// |bytes| in whole MiB, rounded up: for what is needed, which a message must
// never show lower than it is.
std::string MebibytesUp(uint64_t bytes);
// Rounded down: for what may be used, so that a message never shows the two
// equal.
std::string MebibytesDown(uint64_t bytes);

// No ceiling: what the budget holds until a run sets one.
constexpr uint64_t kNoMemoryCeiling = std::numeric_limits<uint64_t>::max();

// A block would take the budget past its ceiling. Nothing was taken.
class MemoryCeilingReached : public MemoryFailure {
 public:
  MemoryCeilingReached(uint64_t requested, uint64_t held, uint64_t ceiling);
  const char* ClassName() const override { return "MemoryCeilingReached"; }
  uint64_t Requested() const { return requested_; }
  uint64_t Held() const { return held_; }
  uint64_t Ceiling() const { return ceiling_; }

 private:
  uint64_t requested_;
  uint64_t held_;
  uint64_t ceiling_;
};

// The budget of one run: the platform hands it out (Platform::budget), the
// run sets its ceiling, and the code table and the distance index it makes
// charge their blocks to it. Charges may come from several threads.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t ceiling = kNoMemoryCeiling) : ceiling_(ceiling) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Applies to every later charge; what is held already stays held.
  void SetCeiling(uint64_t bytes) { ceiling_.store(bytes); }
  uint64_t Ceiling() const { return ceiling_.load(); }
  // Bytes charged and not yet given back.
  uint64_t Held() const { return held_.load(); }
  // Throws MemoryCeilingReached, charging nothing, when Held() + bytes would
  // pass the ceiling.
  void Charge(uint64_t bytes);
  void Refund(uint64_t bytes) { held_.fetch_sub(bytes); }

 private:
  std::atomic<uint64_t> ceiling_;
  std::atomic<uint64_t> held_{0};
};

// The charge of one block, given back when the block goes. Without a budget
// (a benchmark's or a test's table) nothing is charged and nothing refused.
class ChargedBytes {
 public:
  ChargedBytes() = default;
  explicit ChargedBytes(MemoryBudget* budget) : budget_(budget) {}
  ~ChargedBytes() { Refund(bytes_); }
  ChargedBytes(ChargedBytes&& other) noexcept
      : budget_(other.budget_), bytes_(std::exchange(other.bytes_, 0)) {}
  ChargedBytes& operator=(ChargedBytes&& other) noexcept {
    if (this != &other) {
      Refund(bytes_);
      budget_ = other.budget_;
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  ChargedBytes(const ChargedBytes&) = delete;
  ChargedBytes& operator=(const ChargedBytes&) = delete;

  // Makes the charge |bytes|: growth is charged before anything else
  // changes and throws MemoryCeilingReached past the ceiling, leaving the
  // charge as it was; shrinking never throws.
  void Set(uint64_t bytes) {
    if (bytes > bytes_) {
      if (budget_) budget_->Charge(bytes - bytes_);
    } else {
      Refund(bytes_ - bytes);
    }
    bytes_ = bytes;
  }
  uint64_t Bytes() const { return bytes_; }
  MemoryBudget* Budget() const { return budget_; }

 private:
  void Refund(uint64_t bytes) {
    if (budget_ && bytes) budget_->Refund(bytes);
  }

  MemoryBudget* budget_ = nullptr;
  uint64_t bytes_ = 0;
};

}  // namespace codepregen
