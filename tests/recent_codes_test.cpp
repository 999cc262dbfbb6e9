// The part-pairs index's table of recent codes: a code put in is found from
// its home, however many share that home and wherever their probe wraps
// around the table's end, and is listed under the filing it was put in for.
#include "generation/index/recent_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace codepregen {
namespace {

constexpr CodeValue kMask = 0xFFFFFFFFFFFFFull;  // 13 groups

// Codes piled on one home near the table's end, so that their probe wraps
// to its first slots: each is found from that home by itself and by a
// candidate one digit away, none by a candidate two digits away, and none
// from a home whose probe meets an empty slot before theirs.
TEST(RecentCodesTest, FindsCodesOnTheirProbeAcrossTheTableEnd) {
  RecentCodes recent;
  recent.Allocate(16, nullptr);
  ASSERT_TRUE(recent.Allocated());
  const size_t home = 14;
  // Each differs from the others in every digit.
  const std::vector<CodeValue> codes = {0x1111111111111, 0x2222222222222, 0x3333333333333,
                                        0x4444444444444, 0x5555555555555};
  for (size_t i = 0; i < codes.size(); ++i) recent.Put(codes[i], static_cast<int>(i % 3), home);
  for (CodeValue code : codes) {
    EXPECT_TRUE(recent.AnyWithinOneDigit(home, code, kMask));
    EXPECT_TRUE(recent.AnyWithinOneDigit(home, code ^ 0x7, kMask));
    EXPECT_FALSE(recent.AnyWithinOneDigit(home, code ^ 0x77, kMask));
  }
  // They took slots 14, 15, 0, 1 and 2, in order: a probe from 1 meets
  // the last two only, one from 3 none.
  for (size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(recent.AnyWithinOneDigit(1, codes[i], kMask), i >= 3) << i;
    EXPECT_FALSE(recent.AnyWithinOneDigit(3, codes[i], kMask)) << i;
  }
  // Groups beyond the mask do not count.
  EXPECT_TRUE(recent.AnyWithinOneDigit(home, codes[0] | (CodeValue{0x9} << 52), kMask));
}

// Each code is listed under the filing it was put in for, once per put,
// and with nothing of the slot's own bookkeeping; a dropped table holds
// nothing and ends every probe at once.
TEST(RecentCodesTest, ListsCodesByFilingAndForgetsThemWhenDropped) {
  RecentCodes recent;
  recent.Allocate(64, nullptr);
  std::vector<CodeValue> put[3];
  for (CodeValue i = 0; i < 20; ++i) {
    const CodeValue code = 0x98765432100000ull + i * 0x1111;  // 56 bits, all used
    const int filing = static_cast<int>(i % 3);
    put[filing].push_back(code);
    recent.Put(code, filing, recent.Home(i * 0x9E3779B97F4A7C15ull, 64, filing));
  }
  for (int filing = 0; filing < 3; ++filing) {
    std::vector<CodeValue> listed;
    recent.ForEachOf(filing, [&](CodeValue code) { listed.push_back(code); });
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, put[filing]) << filing;
  }
  recent.Drop();
  EXPECT_FALSE(recent.Allocated());
  EXPECT_EQ(recent.MemoryBytes(), 0u);
  size_t listed = 0;
  for (int filing = 0; filing < 3; ++filing) recent.ForEachOf(filing, [&](CodeValue) { ++listed; });
  EXPECT_EQ(listed, 0u);
  EXPECT_FALSE(recent.AnyWithinOneDigit(0, put[0][0], ~CodeValue{0}));
}

// Every key of every width an index uses, its ends included, has a home
// inside the table.
TEST(RecentCodesTest, EveryHomeLiesInTheTable) {
  RecentCodes recent;
  for (size_t slots : {size_t{6}, size_t{1000}, size_t{393216}}) {
    recent.Allocate(slots, nullptr);
    for (int bits = 1; bits <= 47; ++bits) {
      const uint64_t largest = (uint64_t{1} << bits) - 1;
      for (uint64_t key : {uint64_t{0}, uint64_t{1}, largest / 2, largest}) {
        for (int filing = 0; filing < 3; ++filing) {
          EXPECT_LT(recent.Home(key, bits, filing), slots) << bits << " " << key;
        }
      }
    }
  }
}

}  // namespace
}  // namespace codepregen
