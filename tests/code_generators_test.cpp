#include "generation/code_generators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "generation/code_value.h"
#include "generation/keyed_digit_sets.h"
#include "platform/platform.h"
#include "tests/scripted_sources.h"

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
  // The expected codes are those of the default digit sets; a build with a
  // deployment's own sets is checked by the tests below.
  if (std::string(kKeyedDigitSetsCanonical) !=
      "02468/13579,13579/02468,01234/56789,56789/01234,01458/23679,23679/01458,03479/12568") {
    GTEST_SKIP() << "built with other keyed digit sets";
  }
  // Key 1010110: positions 1..7 take sets 0,1,1,0,1,0,1 ("0", "6", "5",
  // "8", "7", "7", "8" below); key 0101001 the other sets.
  struct Case {
    int len;
    uint8_t key;
    const char* code;
  } cases[] = {
      {8, 0b1010110, "10658778"},        {9, 0b1010110, "106587786"},
      {10, 0b1010110, "1065877864"},     {11, 0b1010110, "10658778649"},
      {12, 0b1010110, "106587786494"},   {13, 0b1010110, "1065877864943"},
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
      // What the issuing side and /verify read back from the same digits.
      ASSERT_EQ(KeyCarriedBy(code, 11), key & 0x7F);
    }
  }
  // A letter where a keyed digit stands carries no key.
  const CodeValue code = GenKeyed(random, 5, 3);
  for (int p = 0; p < 7; ++p) {
    const CodeValue with_letter = code | (CodeValue{0xA} << (4 * (11 - 2 - p)));
    EXPECT_EQ(KeyCarriedBy(with_letter, 11), -1) << "position " << p;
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

uint64_t PowerOfTen(int n) { return n == 0 ? 1 : 10 * PowerOfTen(n - 1); }

// The code whose digits are |number|'s, |len| of them with leading zeros.
CodeValue DecimalCode(uint64_t number, int len) {
  CodeValue code = 0;
  for (int i = 0; i < len; ++i) {
    code |= CodeValue{number % 10} << (4 * i);
    number /= 10;
  }
  return code;
}

TEST(CodeGeneratorsTest, WholeCodeSourcesMakeAPlainCodeFromOneDrawOverAllItsCodes) {
  for (int len = 5; len <= 7; ++len) {
    SCOPED_TRACE(len);
    const uint64_t n = PowerOfTen(len);
    ScriptedRandom random(ScriptedRandom::Kind::kWholeCodes);
    random.wide = {0, n - 1, 1234567 % n, 9081726 % n, n / 2, 1};
    for (uint64_t number : random.wide) {
      EXPECT_EQ(GeneratorsByLength(len)(random, 0x55), DecimalCode(number, len)) << number;
    }
    EXPECT_EQ(random.ranges, std::vector<uint64_t>(random.wide.size(), n));
  }
}

TEST(CodeGeneratorsTest, WholeCodeSourcesReadTheDrawAsLeadingDigitSetIndicesAndTrailingDigits) {
  const uint8_t key = 0b0110101;
  for (int len = 8; len <= 14; ++len) {
    SCOPED_TRACE(len);
    const int trailing = len - 8;
    const uint64_t n = 781250 * PowerOfTen(trailing);
    ScriptedRandom random(ScriptedRandom::Kind::kWholeCodes);
    random.wide = {0, n - 1, n / 3, 77777777777777ull % n, 123456789012345ull % n};
    for (uint64_t number : random.wide) {
      // Mixed radix, most significant first: 10, then 5 seven times, then
      // 10 for each trailing digit.
      CodeValue expected_trailing = DecimalCode(number % PowerOfTen(trailing), trailing);
      uint64_t head = number / PowerOfTen(trailing);
      uint32_t indices[7];
      for (int p = 6; p >= 0; --p) {
        indices[p] = static_cast<uint32_t>(head % 5);
        head /= 5;
      }
      CodeValue expected = head;
      for (int p = 0; p < 7; ++p) {
        expected = expected * 16 + (kKeyedDigitSets[p][(key >> p) & 1][indices[p]] - '0');
      }
      expected = (expected << (4 * trailing)) | expected_trailing;
      EXPECT_EQ(GeneratorsByLength(len)(random, key), expected) << number;
    }
    EXPECT_EQ(random.ranges, std::vector<uint64_t>(random.wide.size(), n));
  }
}

// Every number of the range gives another code, and every code carries the
// key: the draw's uniformity passes unchanged to the codes of the key.
TEST(CodeGeneratorsTest, WholeCodeDrawsMapOntoEveryCodeOfTheKeyExactlyOnce) {
  for (uint8_t key : {0x00, 0x7F, 0x2C}) {
    SCOPED_TRACE(static_cast<int>(key));
    ScriptedRandom random(ScriptedRandom::Kind::kWholeCodes);
    std::vector<uint64_t> numbers(781250);
    for (uint64_t i = 0; i < numbers.size(); ++i) numbers[i] = i;
    random.wide = numbers;
    std::vector<bool> seen(100000000);
    for (size_t i = 0; i < numbers.size(); ++i) {
      CodeValue code = GeneratorsByLength(8)(random, key);
      uint64_t as_number = 0;
      for (int g = 7; g >= 0; --g) {
        unsigned digit = static_cast<unsigned>((code >> (4 * g)) & 0xF);
        ASSERT_LE(digit, 9u);
        as_number = as_number * 10 + digit;
        if (g < 7) {
          const int p = 6 - g;  // keyed position of group g
          const char* set = kKeyedDigitSets[p][(key >> p) & 1];
          bool in_set = false;
          for (int e = 0; e < kDigitsPerSet; ++e) in_set |= set[e] - '0' == static_cast<int>(digit);
          ASSERT_TRUE(in_set) << std::hex << code;
        }
      }
      ASSERT_FALSE(seen[as_number]) << std::hex << code;
      seen[as_number] = true;
    }
  }
}

TEST(CodeGeneratorsTest, OnlyTheReproducibleSourceDrawsDigitByDigit) {
  ReproducibleRandom reproducible(nullptr, 1);
  EXPECT_TRUE(reproducible.DrawsDigitByDigit());
  SecureRandom secure(SystemPlatform().entropy);
  EXPECT_FALSE(secure.DrawsDigitByDigit());
  // Real draws of every length stay within the length's digits.
  for (int len = kMinCodeLen; len <= kMaxCodeLen; ++len) {
    for (int i = 0; i < 1000; ++i) {
      CodeValue code = GeneratorsByLength(len)(secure, 0x3A);
      for (int g = 0; g < 16; ++g) {
        unsigned digit = static_cast<unsigned>((code >> (4 * g)) & 0xF);
        ASSERT_TRUE(g < len ? digit <= 9 : digit == 0) << len << " " << std::hex << code;
      }
    }
  }
}

}  // namespace
}  // namespace codepregen
