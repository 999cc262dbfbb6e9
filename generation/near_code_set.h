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

// Two codes within one digit of each other agree in every digit of one of
// their halves at least, so each code is filed under its left half and under
// its right half; a question reads one small bucket of each and compares the
// codes in it. Memory: at most kNearCodeSetBytesPerCode per code, charged to
// the MemoryBudget.
class NearCodeSet {
 public:
  // Two copies of the code (8 bytes each) and two bucket starts per code at
  // most (4 bytes each, the buckets rounded up to a power of two).
  static constexpr uint64_t kBytesPerCode = 32;

  // Files |codes| (any groups, letters included) of |code_len| digits.
  // Throws MemoryCeilingReached past the budget's ceiling and std::bad_alloc
  // when the system refuses. REQUIRES: kMinCodeLen <= code_len <= kMaxCodeLen.
  NearCodeSet(int code_len, const std::vector<CodeValue>& codes);

  // True when some code of the set equals |code| in all but at most one of
  // the code_len digit positions.
  bool HasNear(CodeValue code) const;

 private:
  struct Half {
    CodeValue mask = 0;
    std::vector<uint32_t> starts;  // bucket b holds codes[starts[b]..starts[b+1])
    std::vector<CodeValue> codes;
  };
  size_t BucketOf(CodeValue key) const;
  void File(Half* half, const std::vector<CodeValue>& codes);
  bool HasNearIn(const Half& half, CodeValue code) const;

  int code_len_;
  int bucket_bits_ = 0;
  Half halves_[2];
  ChargedBytes charge_;
};

// The same question answered by comparing |code| with each of |codes|: for a
// run whose memory ran out, when the set cannot be made.
bool HasNearByScan(const std::vector<CodeValue>& codes, CodeValue code, int code_len);

}  // namespace codepregen
