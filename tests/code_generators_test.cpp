#include "generation/code_generators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "generation/keyed_digit_sets.h"

namespace codepregen {
namespace {

// Replays the draws of the reproducible source by hand.
std::vector<uint32_t> Draws(uint32_t seed, const std::vector<uint32_t>& ranges) {
  std::vector<uint32_t> out;
  for (uint32_t n : ranges) {
    seed = seed * 134775813u + 1u;
    out.push_back(static_cast<uint32_t>((uint64_t{seed} * n) >> 32));
  }
  return out;
}

TEST(CodeGeneratorsTest, PlainCodesTakeOneDigitPerDrawLeftmostFirst) {
  for (int len = 5; len <= 7; ++len) {
    SCOPED_TRACE(len);
    std::vector<uint32_t> digits = Draws(4242, std::vector<uint32_t>(len, 10));
    CodeValue expected = 0;
    for (uint32_t d : digits) expected = expected * 16 + d;
    for (uint8_t key : {0, 0x7F, 0xFF}) {
      ReproducibleRandom random(nullptr, 4242);
      EXPECT_EQ(GeneratorsByLength(len)(random, key), expected);
    }
  }
}

TEST(CodeGeneratorsTest, KeyedCodesDrawLeadingDigitThenSevenSetIndicesThenTrailingDigits) {
  const uint8_t key = 0b1010110;
  for (int len = 8; len <= 14; ++len) {
    SCOPED_TRACE(len);
    std::vector<uint32_t> ranges = {10, 5, 5, 5, 5, 5, 5, 5};
    ranges.resize(static_cast<size_t>(len), 10);
    std::vector<uint32_t> draws = Draws(99, ranges);
    CodeValue expected = draws[0];
    for (int p = 0; p < 7; ++p) {
      int set = (key >> p) & 1;
      expected = expected * 16 + (kKeyedDigitSets[p][set][draws[1 + p]] - '0');
    }
    for (int i = 8; i < len; ++i) expected = expected * 16 + draws[i];
    ReproducibleRandom random(nullptr, 99);
    EXPECT_EQ(GeneratorsByLength(len)(random, key), expected);
    // The generator used exactly len draws.
    ReproducibleRandom replay(nullptr, 99);
    for (int i = 0; i < len; ++i) replay.Draw(2);
    EXPECT_EQ(random.seed(), replay.seed());
  }
}

// The digits two to eight show which set each position drew from, and so
// the low seven bits of the key; bit 7 plays no part.
TEST(CodeGeneratorsTest, KeyedDigitsRevealTheKeysLowSevenBits) {
  ReproducibleRandom random(nullptr, 7);
  for (int key = 0; key < 256; ++key) {
    for (int trial = 0; trial < 20; ++trial) {
      CodeValue code = GenKeyed(random, static_cast<uint8_t>(key), 3);
      for (int p = 0; p < 7; ++p) {
        // Position p is digit 1 + p from the left of an 11-digit code.
        char digit = static_cast<char>('0' + ((code >> (4 * (11 - 2 - p))) & 0xF));
        const char* set = kKeyedDigitSets[p][(key >> p) & 1];
        bool found = false;
        for (int e = 0; e < 5; ++e) found |= set[e] == digit;
        ASSERT_TRUE(found) << "key " << key << " position " << p;
      }
    }
  }
}

TEST(KeyedDigitSetsTest, TwoSetsOfFiveDistinctDigitsSharingNoneAtEachPosition) {
  for (int p = 0; p < kKeyedPositions; ++p) {
    bool used[10] = {};
    for (int set = 0; set < 2; ++set) {
      for (int e = 0; e < kDigitsPerSet; ++e) {
        char c = kKeyedDigitSets[p][set][e];
        ASSERT_TRUE(c >= '0' && c <= '9');
        EXPECT_FALSE(used[c - '0']) << "position " << p << " digit " << c;
        used[c - '0'] = true;
      }
    }
  }
}

// The canonical text (and with it the fingerprint --version prints) is made
// from the same build setting as the table: it must name the same sets.
TEST(KeyedDigitSetsTest, CanonicalTextNamesTheTablesSetsInAscendingOrder) {
  std::string text;
  for (int p = 0; p < kKeyedPositions; ++p) {
    if (p > 0) text += ',';
    for (int set = 0; set < 2; ++set) {
      if (set > 0) text += '/';
      std::string digits(kKeyedDigitSets[p][set], kDigitsPerSet);
      std::sort(digits.begin(), digits.end());
      text += digits;
    }
  }
  EXPECT_EQ(text, kKeyedDigitSetsCanonical);
  EXPECT_EQ(std::string(kKeyedDigitSetsFingerprint).size(), 12u);
}

}  // namespace
}  // namespace codepregen
