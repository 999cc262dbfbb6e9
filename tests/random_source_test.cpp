#include "generation/random_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/scripted_sources.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

TEST(ReproducibleRandomTest, FiveDrawsOfTenFromSeedZero) {
  ReproducibleRandom random(nullptr, 0);
  std::vector<uint32_t> draws;
  for (int i = 0; i < 5; ++i) draws.push_back(random.RandomDigit());
  EXPECT_EQ(draws, (std::vector<uint32_t>{0, 0, 8, 2, 2}));
}

TEST(ReproducibleRandomTest, DrawStepsTheSeedThenTakesTheHighHalfOfTheProduct) {
  ReproducibleRandom random(nullptr, 0xDEADBEEF);
  EXPECT_EQ(random.Draw(1000), 372u);
  EXPECT_EQ(random.seed(), 0x5F4FF6ACu);
  EXPECT_EQ(random.Draw(0), 0u);
}

TEST(ReproducibleRandomTest, RandomizeSeedsFromTheUtcTimeOfDay) {
  test_support::FakeClock clock;
  clock.utc.hour = 13;
  clock.utc.minute = 45;
  clock.utc.second = 30;
  clock.utc.millisecond = 250;
  clock.local.hour = 2;  // the local time must not matter
  ReproducibleRandom random(&clock, 77);
  random.Randomize();
  EXPECT_EQ(random.seed(), ((13u * 60 + 45) * 60 + 30) * 1000 + 250);
}

TEST(SecureRandomTest, MapsWordsByMultiplicationAndRejectsTheBiasedLowHalves) {
  // Draw(n) takes a word's high 32 bits. For n = 10 the values whose low
  // product half is below 2^32 mod 10 = 6 would favour some results: 0 gives
  // low half 0 and is drawn again.
  FakeEntropy entropy({0x00000000'12345678u, 0x80000001'00000000u, 0xFFFFFFFF'00000000u});
  SecureRandom random(&entropy, SecureRandom::WordsAsGiven{});
  EXPECT_EQ(random.Draw(10), 5u);  // 0 rejected, then 0x80000001 * 10 >> 32
  EXPECT_EQ(random.Draw(10), 9u);
  EXPECT_EQ(random.Draw(0), 0u);
}

TEST(SecureRandomTest, WideDrawTakesOneWordAndRejectsTheBiasedLowHalves) {
  // n = 10^14: low product halves below 2^64 mod n = 44073709551616 would
  // favour some results. Words 0 and 2^63 (n is even) give low half 0 and
  // are drawn again; 2^63 + 1 gives low half n, which is kept.
  const uint64_t n = 100000000000000ull;
  const uint64_t half = uint64_t{1} << 63;
  FakeEntropy entropy({0, half, half + 1, ~uint64_t{0}});
  SecureRandom random(&entropy, SecureRandom::WordsAsGiven{});
  EXPECT_EQ(random.DrawWide(n), n / 2);
  EXPECT_EQ(random.DrawWide(n), n - 1);
  EXPECT_EQ(random.DrawWide(0), 0u);
}

TEST(SecureRandomTest, RefillsOnlyWhenTheBufferIsUsedUp) {
  FakeEntropy entropy({0x12345678'9abcdef0u, 0x9abcdef0'12345678u});
  SecureRandom random(&entropy, SecureRandom::WordsAsGiven{});
  for (int i = 0; i < SecureRandom::kWords; ++i) random.DrawWide(i % 2 ? 7 : 1000000);
  EXPECT_EQ(entropy.fills, 1);
  random.Draw(7);
  EXPECT_EQ(entropy.fills, 2);
  random.Randomize();  // buffered words are thrown away
  random.Draw(7);
  EXPECT_EQ(entropy.fills, 3);
}

TEST(SecureRandomTest, SystemSourceCoversEveryValueInRange) {
  SecureRandom random(SystemPlatform().entropy);
  int seen[10] = {};
  for (int i = 0; i < 10000; ++i) {
    uint32_t d = random.RandomDigit();
    ASSERT_LT(d, 10u);
    ++seen[d];
  }
  // Each digit is expected 1000 times; 700 is more than nine deviations off.
  for (int d = 0; d < 10; ++d) EXPECT_GT(seen[d], 700) << d;
}

}  // namespace
}  // namespace codepregen
