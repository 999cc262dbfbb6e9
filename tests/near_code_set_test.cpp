/*
 * Compares the near-code look-up with a plain scan over the same codes, for every code length and
 * for sets of 0 to 500 codes, then checks what a set charges to a memory budget. Half the probes
 * are stored codes with up to two digits redrawn, so near and distant answers both turn up. The
 * seed is fixed, so a mismatch repeats.
 */
#include "generation/near_code_set.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/test_support.h"

namespace codepregen {
namespace {

CodeValue RandomCode(std::mt19937_64& random, int len) {
  CodeValue code = 0;
  for (int i = 0; i < len; ++i) code = code << 4 | random() % 10;
  return code;
}

// |code| with digit |position| set to |digit| (10 to 15: a letter).
CodeValue WithDigit(CodeValue code, int position, unsigned digit) {
  const CodeValue mask = CodeValue{0xF} << (4 * position);
  return (code & ~mask) | (CodeValue{digit} << (4 * position));
}

TEST(NearCodeSetTest, AnswersAsAComparisonWithEveryCodeDoes) {
  std::mt19937_64 random(7);
  for (int len = kMinCodeLen; len <= kMaxCodeLen; ++len) {
    SCOPED_TRACE(len);
    for (size_t size : {size_t{0}, size_t{1}, size_t{3}, size_t{500}}) {
      std::vector<CodeValue> codes;
      for (size_t i = 0; i < size; ++i) {
        CodeValue code = RandomCode(random, len);
        // Some with a letter, as a damaged record is read.
        if (i % 7 == 3) code = WithDigit(code, static_cast<int>(random() % len), 10 + random() % 6);
        codes.push_back(code);
      }
      const NearCodeSet set(len, codes, nullptr);
      int near = 0;
      for (int probe = 0; probe < 2000; ++probe) {
        CodeValue code = RandomCode(random, len);
        if (!codes.empty() && probe % 2 == 0) {
          // Equal, one digit away (either half, the outermost digits too),
          // or two away.
          code = codes[random() % codes.size()];
          // Even probes get 0, 2 or 1 changes in turn. A change may redraw the same digit or hit
          // the same position twice, so the expected answer comes from the scan, not from this
          // count.
          for (int changes = probe % 3; changes > 0; --changes) {
            code = WithDigit(code, static_cast<int>(random() % len), random() % 10);
          }
        }
        const bool expected = HasNearByScan(codes, code, len);
        near += expected;
        ASSERT_EQ(set.HasNear(code), expected) << CodeToText(code, len);
      }
      // Of the 1000 probes taken from the codes, 334 stay equal and 333 get one change, which
      // leaves room above 500.
      if (!codes.empty()) {
        EXPECT_GT(near, 500);
      }
    }
  }
}

TEST(NearCodeSetTest, IsChargedToItsBudget) {
  std::vector<CodeValue> codes(100000, 0x12345);
  MemoryBudget budget;
  {
    const NearCodeSet set(5, codes, &budget);
    EXPECT_GE(budget.Held(), codes.size() * 24);
    EXPECT_LE(budget.Held(), codes.size() * NearCodeSet::kBytesPerCode + 64);
  }
  EXPECT_EQ(budget.Held(), 0u);
  budget.SetCeiling(1000);
  // At 24 bytes or more a code the set needs at least 2400000 bytes; the refused constructor must
  // leave nothing charged.
  EXPECT_THROW(NearCodeSet(5, codes, &budget), MemoryCeilingReached);
  EXPECT_EQ(budget.Held(), 0u);
}

}  // namespace
}  // namespace codepregen
