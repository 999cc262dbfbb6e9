#include "generation/code_generators.h"

#include <gtest/gtest.h>

#include "generation/code_value.h"
#include "generation/keyed_digit_sets.h"

namespace codepregen {
namespace {

// The codes the reproducible source gives from fixed seeds. They were
// checked by hand against the digit sets: a change in the order or the
// ranges of the draws changes them.
TEST(CodeGeneratorsTest, PlainCodesTakeOneDigitPerDrawLeftmostFirst) {
  struct Case {
    int len;
    const char* code;
  } cases[] = {{5, "14656"}, {6, "146564"}, {7, "1465647"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    for (uint8_t key : {0, 0x7F, 0xFF}) {
      ReproducibleRandom random(nullptr, 4242);
      EXPECT_EQ(CodeToText(GeneratorsByLength(c.len)(random, key), c.len), c.code);
    }
  }
}

TEST(CodeGeneratorsTest, KeyedCodesDrawLeadingDigitThenSevenSetIndicesThenTrailingDigits) {
  // Key 1010110: positions 1..7 take sets 0,1,1,0,1,0,1 ("0", "6", "5",
  // "8", "7", "7", "8" below); key 0101001 the other sets.
  struct Case {
    int len;
    uint8_t key;
    const char* code;
  } cases[] = {
      {8, 0b1010110, "10658778"},       {9, 0b1010110, "106587786"},
      {10, 0b1010110, "1065877864"},    {11, 0b1010110, "10658778649"},
      {12, 0b1010110, "106587786494"},  {13, 0b1010110, "1065877864943"},
      {14, 0b1010110, "10658778649435"}, {8, 0b0101001, "11703559"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ReproducibleRandom random(nullptr, 99);
    EXPECT_EQ(CodeToText(GeneratorsByLength(c.len)(random, c.key), c.len), c.code);
    // The generator used exactly len draws.
    ReproducibleRandom replay(nullptr, 99);
    for (int i = 0; i < c.len; ++i) replay.Draw(2);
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

}  // namespace
}  // namespace codepregen
