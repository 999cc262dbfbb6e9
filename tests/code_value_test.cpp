#include "generation/code_value.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/failure.h"
#include "tests/failure_of.h"

namespace codepregen {
namespace {

TEST(CodeValueTest, DigitTextAndValueRoundTrip) {
  struct Case {
    const char* text;
    CodeValue value;
  } cases[] = {
      {"00000", 0},          {"01234", 0x01234}, {"98765432101234", 0x98765432101234ull},
      {"00000000000001", 1}, {"99999", 0x99999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CodeFromText(c.text), c.value);
    EXPECT_EQ(CodeToText(c.value, static_cast<int>(std::string(c.text).size())), c.text);
  }
}

TEST(CodeValueTest, HexadecimalLettersConvertToGroupsAboveNine) {
  EXPECT_EQ(CodeFromText("12a4f"), 0x12a4fu);
  EXPECT_EQ(CodeFromText("ABCDEF"), 0xabcdefu);
  // Groups above nine are written as the characters after '9', as the
  // digit-text rule computes them.
  EXPECT_EQ(CodeToText(0x1a, 2), "1:");
}

TEST(CodeValueTest, InvalidTextFailsWithTheConversionMessageShowingTheDollar) {
  const char* bad[] = {"12g45", "", "12 45", "-1234", "12345678901234567", "1.5"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FailureOf([&] { CodeFromText(text); }),
              std::string("ConversionFailure: '$") + text + "' is not a valid integer value");
  }
}

TEST(CodeValueTest, DecimalIntegerConversion) {
  EXPECT_EQ(IntegerFromText("8"), 8);
  EXPECT_EQ(IntegerFromText("  8"), 8);
  EXPECT_EQ(IntegerFromText("-12"), -12);
  EXPECT_EQ(IntegerFromText("+7"), 7);
  EXPECT_EQ(IntegerFromText("2147483647"), 2147483647);
  EXPECT_EQ(IntegerFromText("-2147483648"), INT32_MIN);
  const char* bad[] = {"", " ", "abc", "8 ", "1099511627776", "2147483648", "--1", "1e3", "0x10"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FailureOf([&] { IntegerFromText(text); }),
              std::string("ConversionFailure: '") + text + "' is not a valid integer value");
  }
}

TEST(CodeValueTest, DifferingDigitsCountsOnlyTheCodeLengthAndStopsAtTheLimit) {
  EXPECT_EQ(DifferingDigits(0x12345, 0x12345, 5, 2), 0);
  EXPECT_EQ(DifferingDigits(0x12345, 0x12349, 5, 2), 1);
  EXPECT_EQ(DifferingDigits(0x12345, 0x92349, 5, 2), 2);
  EXPECT_EQ(DifferingDigits(0x12345, 0x98765, 5, 2), 2);
  EXPECT_EQ(DifferingDigits(0x12345, 0x98765, 5, 5), 4);  // the middle 5s agree
  // Bits above the code length take no part.
  EXPECT_EQ(DifferingDigits(0x712345, 0x12345, 5, 2), 0);
}

// The indexes' branch-free test against the digit-by-digit count: pairs one
// group apart at every group and with every difference of group values
// (letters too: any change of a group's four bits), pairs two or more apart,
// and random pairs, in 64-bit codes and in the 32-bit words of eight groups
// the part-pairs index compares.
TEST(CodeValueTest, WithinOneDigitAgreesWithDifferingDigits) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 200000; ++i) {
    const CodeValue a = rng();
    CodeValue b = a;
    const int changes = i % 4;  // mostly 0, 1 or 2 groups, some random
    if (changes == 3) {
      b = rng();
    } else {
      for (int c = 0; c < changes; ++c) {
        const int g = static_cast<int>(rng() % 16);
        b ^= CodeValue{1 + rng() % 15} << (4 * g);
      }
    }
    ASSERT_EQ(WithinOneDigit(a ^ b), DifferingDigits(a, b, 16, 2) < 2) << std::hex << a << " " << b;
    const uint32_t low_a = static_cast<uint32_t>(a);
    const uint32_t low_b = static_cast<uint32_t>(b);
    ASSERT_EQ(WithinOneDigit(low_a ^ low_b), DifferingDigits(low_a, low_b, 8, 2) < 2)
        << std::hex << low_a << " " << low_b;
  }
  for (int g = 0; g < 16; ++g) {
    for (CodeValue v = 1; v < 16; ++v) {
      EXPECT_TRUE(WithinOneDigit(v << (4 * g)));
      EXPECT_FALSE(WithinOneDigit((v << (4 * g)) | (CodeValue{1} << (4 * ((g + 1) % 16)))));
    }
  }
  EXPECT_TRUE(WithinOneDigit(CodeValue{0}));
}

// The inverse of DecimalNumber, for every width a code is cut into.
TEST(CodeValueTest, DecimalGroupsUndoDecimalNumber) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 10000; ++i) {
    const uint64_t four = rng() % 10000;
    const uint64_t eight = rng() % 100000000;
    const uint64_t fourteen = rng() % 100000000000000ull;
    EXPECT_EQ(DecimalNumber(DecimalGroups<4>(four)), four);
    EXPECT_EQ(DecimalNumber(DecimalGroups<8>(eight)), eight);
    EXPECT_EQ(DecimalNumber(DecimalGroups<14>(fourteen)), fourteen);
  }
  EXPECT_EQ(DecimalGroups<6>(123456), 0x123456u);
  EXPECT_EQ(DecimalGroups<14>(99999999999999ull), 0x99999999999999ull);
}

}  // namespace
}  // namespace codepregen
