// A small set of codes that answers "is this code within one digit of one of
// them?" exactly: for the codes other generators appended to the shared code
// list file that came close to something this run knows, so that the run's
// pending codes near them are found without a second distance index.
#pragma once

#include <cstdint>
#include <vector>

#include "generation/code_value.h"
#include "platform/memory_budget.h"

namespace codepregen {

// The digit positions are cut into three groups. Two codes within one digit
// of each other differ in one group at most, so they agree in the other two:
// each code is filed three times, by the digits of each pair of groups, and
// a question reads one small bucket per pair and compares the codes in it.
// Pairs rather than halves: codes of one key draw seven of their digits
// from five each, so a half of a 10-digit code takes some 10^4 values and
// buckets of half a million codes would hold dozens each; a pair of groups
// takes some 10^5 to 10^6. Memory: at most kBytesPerCode per code, charged
// to the budget it is given.
class NearCodeSet {
 public:
  // Three copies of the code (8 bytes each) and three bucket starts per code
  // at most (4 bytes each, the buckets rounded up to a power of two).
  static constexpr uint64_t kBytesPerCode = 48;

  // Files |codes| (any groups, letters included) of |code_len| digits,
  // charged to |budget| (none: not charged). Throws MemoryCeilingReached
  // past the budget's ceiling and std::bad_alloc when the system refuses.
  // REQUIRES: kMinCodeLen <= code_len <= kMaxCodeLen.
  NearCodeSet(int code_len, const std::vector<CodeValue>& codes, MemoryBudget* budget);

  // True when some code of the set equals |code| in all but at most one of
  // the code_len digit positions.
  bool HasNear(CodeValue code) const;
  // Asks for the memory HasNear(code) reads first, so that a caller that
  // knows its next codes a few steps ahead lets their cache misses overlap.
  void Prefetch(CodeValue code) const;

 private:
  struct Filing {
    CodeValue mask = 0;            // the digits of two groups
    std::vector<uint32_t> starts;  // bucket b holds codes[starts[b]..starts[b+1])
    std::vector<CodeValue> codes;
  };
  size_t BucketOf(CodeValue key) const;
  void File(Filing* filing, const std::vector<CodeValue>& codes);
  bool HasNearIn(const Filing& filing, CodeValue code) const;

  int code_len_;
  int bucket_bits_ = 0;
  Filing filings_[3];
  ChargedBytes charge_;
};

// The same question answered by comparing |code| with each of |codes|: what
// the set must answer as.
bool HasNearByScan(const std::vector<CodeValue>& codes, CodeValue code, int code_len);

}  // namespace codepregen
