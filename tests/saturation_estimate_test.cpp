// The room estimate against runs to saturation that were measured: from an
// empty table it must come out near where those runs ended.
#include "generation/saturation_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "generation/key_list.h"

namespace codepregen {
namespace {

TEST(SaturationEstimateTest, FromAnEmptyTableTheRoomIsWhereRunsToSaturationEnded) {
  struct Run {
    int len;
    const char* keys;
    double codes_at_the_end;  // docs/performance.md
  };
  const Run runs[] = {
      {5, "1", 6328},   {6, "1", 54368},  {7, "1", 485842},  {8, "1", 60524},
      {9, "1", 497459}, {10, "5", 4.3e6}, {11, "5", 37.5e6},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.len);
    const KeyList keys = ParseGenKeys(run.keys);
    const double room = static_cast<double>(
        RoomBeforeSaturation(SpaceOfCandidates(run.len, keys.KeyTable, keys.KeyCount), 1.0));
    EXPECT_NEAR(room / run.codes_at_the_end, 1.0, 0.07) << room;
  }
}

TEST(SaturationEstimateTest, TheSpaceAndTheRoomFollowTheKeysAndTheFreeShare) {
  const KeyList one = ParseGenKeys("5");
  const KeyList twice = ParseGenKeys("5,133");  // the same key as codes carry it
  const KeyList apart = ParseGenKeys("5,4");    // one bit apart
  const CandidateSpace single = SpaceOfCandidates(10, one.KeyTable, one.KeyCount);
  // 10^10 divided by 2^7 is 78,125,000, which a double holds exactly, so plain equality will do.
  EXPECT_EQ(single.codes, 78125000.0);
  EXPECT_EQ(single.ball, 1 + 9 * 3 + 4 * 7);
  const CandidateSpace same = SpaceOfCandidates(10, twice.KeyTable, twice.KeyCount);
  EXPECT_EQ(same.codes, single.codes);
  EXPECT_EQ(same.ball, single.ball);
  const CandidateSpace pair = SpaceOfCandidates(10, apart.KeyTable, apart.KeyCount);
  EXPECT_EQ(pair.codes, 2 * single.codes);
  EXPECT_EQ(pair.ball, single.ball + 5);
  EXPECT_EQ(SpaceOfCandidates(7, nullptr, 0).codes, 1e7);

  uint64_t last = RoomBeforeSaturation(single, 1.0);
  // The shares fall and each room is compared with the one before, so two equal rooms fail too.
  for (double share : {0.5, 0.2, 0.1, 0.05, 0.01}) {
    const uint64_t room = RoomBeforeSaturation(single, share);
    EXPECT_LT(room, last) << share;
    last = room;
  }
  EXPECT_EQ(RoomBeforeSaturation(single, kFreeShareAtSaturation), 0u);
  EXPECT_EQ(RoomBeforeSaturation(single, 0.0), 0u);
}

}  // namespace
}  // namespace codepregen
