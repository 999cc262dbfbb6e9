#include "generation/key_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/failure.h"
#include "tests/failure_of.h"

namespace codepregen {
namespace {

std::vector<int> Keys(const std::string& text) {
  KeyList keys = ParseGenKeys(text);
  return std::vector<int>(keys.KeyTable, keys.KeyTable + keys.KeyCount);
}

TEST(KeyListTest, ParsesItemsAndRanges) {
  struct Case {
    const char* text;
    std::vector<int> keys;
  } cases[] = {
      {"1", {1}},
      {"5-7,2", {5, 6, 7, 2}},
      {"1,5-7", {1, 5, 6, 7}},
      {"3,3", {3, 3}},
      {"7-5", {}},
      {"7-5,1", {1}},
      {"300", {44}},
      {"255-257", {255, 0, 1}},
      {"1,2,", {1, 2}},
      {" 4", {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Keys(c.text), c.keys);
  }
}

TEST(KeyListTest, ItemsThatAreNotIntegersFailWithTheConversionMessage) {
  struct Case {
    const char* text;
    const char* shown;  // the text the message quotes
  } cases[] = {
      {"", ""},   {"1,,2", ""}, {",1", ""},     {"-", ""},    {"5-", ""},
      {"-5", ""}, {"a", "a"},   {"1,x-3", "x"}, {"2-y", "y"}, {"1 ", "1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FailureOf([&] { ParseGenKeys(c.text); }),
              std::string("ConversionFailure: '") + c.shown + "' is not a valid integer value");
  }
}

TEST(KeyListTest, UpperBoundTakesAtMostFiftyCharacters) {
  // The 51st character after the dash is never looked at.
  std::string text = "1-" + std::string(49, '0') + "3x";
  EXPECT_EQ(Keys(text), (std::vector<int>{1, 2, 3}));
}

TEST(KeyListTest, MoreThan128KeysFailInsteadOfOverrunningTheTable) {
  EXPECT_EQ(ParseGenKeys("0-127").KeyCount, 128);
  const char* too_many[] = {"0-128", "0-127,5", "0-2000000000"};
  for (const char* text : too_many) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FailureOf([&] { ParseGenKeys(text); }),
              "Failure: Список ключей генерации содержит больше 128 ключей");
  }
}

}  // namespace
}  // namespace codepregen
