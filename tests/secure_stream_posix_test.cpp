// The user-space keystream behind the secure random source. Windows builds
// have none (the system generator is the stream there), so these tests are
// built for POSIX only.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generation/random_source.h"
#include "tests/scripted_sources.h"

namespace codepregen {
namespace {

// The stream asks the system only for its key, once at the start and again
// at each Randomize; the words themselves are made in user space.
TEST(SecureRandomTest, TheStreamTakesOnlyItsSeedFromTheSystem) {
  FakeEntropy system({0x0123456789abcdefu, 0xfedcba9876543210u});
  SecureRandom random(&system);
  const int seed_fills = system.fills;
  const size_t seed_bytes = system.bytes;
  std::vector<uint64_t> words;
  for (int i = 0; i < 3 * SecureRandom::kWords; ++i) words.push_back(random.DrawWide(~uint64_t{0}));
  EXPECT_EQ(system.fills, seed_fills);
  EXPECT_LE(seed_bytes, 64u);
  random.Randomize();
  random.Draw(7);
  EXPECT_EQ(system.fills, seed_fills + 1);
  // The scripted seed repeats every two words; the keystream does not, and
  // each refill runs under a new key.
  EXPECT_NE(words[0], words[2]);
  EXPECT_NE(std::vector<uint64_t>(words.begin(), words.begin() + 8),
            std::vector<uint64_t>(words.begin() + SecureRandom::kWords,
                                  words.begin() + SecureRandom::kWords + 8));
}

// The same seed gives the same words (the stream is a function of its key),
// another seed other words.
TEST(SecureRandomTest, TheStreamIsDeterminedByItsSeedAndNothingElse) {
  auto first_words = [](uint64_t seed_word) {
    FakeEntropy system(std::vector<uint64_t>{seed_word});
    SecureRandom random(&system);
    std::vector<uint64_t> words;
    for (int i = 0; i < SecureRandom::kWords + 4; ++i)
      words.push_back(random.DrawWide(~uint64_t{0}));
    return words;
  };
  EXPECT_EQ(first_words(42), first_words(42));
  EXPECT_NE(first_words(42), first_words(43));
}

}  // namespace
}  // namespace codepregen
