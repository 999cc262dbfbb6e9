#include "generation/code_value.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace codepregen
