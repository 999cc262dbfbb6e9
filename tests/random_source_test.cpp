#include "generation/random_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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
  uint32_t expected_seed = 0xDEADBEEFu * 134775813u + 1u;
  uint32_t value = random.Draw(1000);
  EXPECT_EQ(random.seed(), expected_seed);
  EXPECT_EQ(value, static_cast<uint32_t>((uint64_t{expected_seed} * 1000) >> 32));
  EXPECT_EQ(random.Draw(0), 0u);
}

TEST(ReproducibleRandomTest, RandomizeSeedsFromTheUtcTimeOfDay) {
  testing::FakeClock clock;
  clock.utc.hour = 13;
  clock.utc.minute = 45;
  clock.utc.second = 30;
  clock.utc.millisecond = 250;
  clock.local.hour = 2;  // the local time must not matter
  ReproducibleRandom random(&clock, 77);
  random.Randomize();
  EXPECT_EQ(random.seed(), ((13u * 60 + 45) * 60 + 30) * 1000 + 250);
}

// Hands out a scripted sequence of 32-bit words.
class ScriptedEntropy : public EntropySource {
 public:
  explicit ScriptedEntropy(std::vector<uint32_t> words) : words_(std::move(words)) {}
  void Fill(void* buffer, size_t size) override {
    ++fills;
    std::vector<uint32_t> out(size / 4);
    for (uint32_t& w : out) w = words_.empty() ? 0 : words_[next_++ % words_.size()];
    std::memcpy(buffer, out.data(), size);
  }
  int fills = 0;

 private:
  std::vector<uint32_t> words_;
  size_t next_ = 0;
};

TEST(SecureRandomTest, MapsWordsByMultiplicationAndRejectsTheBiasedLowHalves) {
  // For n = 10 the words whose low product half is below 2^32 mod 10 = 6
  // would favour some values: word 0 gives low half 0 and is drawn again.
  ScriptedEntropy entropy({0, 0x80000001u, 0xFFFFFFFFu});
  SecureRandom random(&entropy);
  EXPECT_EQ(random.Draw(10), 5u);  // 0 rejected, then 0x80000001 * 10 >> 32
  EXPECT_EQ(random.Draw(10), 9u);
  EXPECT_EQ(random.Draw(0), 0u);
}

TEST(SecureRandomTest, RefillsOnlyWhenTheBufferIsUsedUp) {
  ScriptedEntropy entropy({0x12345678u, 0x9abcdef0u});
  SecureRandom random(&entropy);
  for (int i = 0; i < 1024; ++i) random.Draw(7);
  EXPECT_EQ(entropy.fills, 1);
  random.Draw(7);
  EXPECT_EQ(entropy.fills, 2);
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
