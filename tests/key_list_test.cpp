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

// What a failing list is told to have wrong: the item the parsing fails on,
// counted from 1, and why; or why it names no key. A good list has nothing.
TEST(KeyListTest, TheProblemOfAListNamesTheItemAndWhatIsWrongWithIt) {
  struct Case {
    std::string text;
    std::string problem;
  } cases[] = {
      {"", "список пуст"},
      {"2,5-x", "диапазон \"5-x\" (элемент 2): верхняя граница \"x\" не целое число"},
      {"1,x-3", "диапазон \"x-3\" (элемент 2): нижняя граница \"x\" не целое число"},
      {"5-", "диапазон \"5-\" (элемент 1): нет верхней границы после \"-\""},
      {"-5", "диапазон \"-5\" (элемент 1): нет нижней границы перед \"-\""},
      {"-", "диапазон \"-\" (элемент 1): нет нижней границы перед \"-\""},
      {"1,,2", "элемент 2 пуст (две запятые подряд)"},
      {",1", "элемент 1 пуст (запятая в начале списка)"},
      {"1,2,a", "элемент 3 \"a\" не целое число"},
      {"1 ", "элемент 1 \"1 \" не целое число"},
      {"7-5",
       "список не называет ни одного ключа: у диапазона \"7-5\" нижняя граница больше "
       "верхней"},
      {"9-8,7-5",
       "список не называет ни одного ключа: у диапазона \"9-8\" нижняя граница "
       "больше верхней"},
      {"1-100,3,200-230",
       "список называет больше 128 ключей (предел пройден на элементе 3 "
       "\"200-230\")"},
      {"1,\x1b[2J", "элемент 2 \"\\x1b[2J\" не целое число"},
      {"1-5,7", ""},
      {"7-5,1", ""},
      {"1,2,", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KeyListProblem(c.text), c.problem);
    // A list with a problem is one the parsing refuses (or one without keys),
    // and the other way round.
    bool fails = false;
    try {
      fails = ParseGenKeys(c.text).KeyCount == 0;
    } catch (const Failure&) {
      fails = true;
    }
    EXPECT_EQ(fails, !c.problem.empty());
  }
}

TEST(KeyListTest, UpperBoundTakesAtMostFiftyCharacters) {
  // The 51st character after the dash is never looked at.
  std::string text = "1-" + std::string(49, '0') + "3x";
  EXPECT_EQ(Keys(text), (std::vector<int>{1, 2, 3}));
}

TEST(KeyListTest, UpperBoundIsCutByCharactersSoItsFailureQuotesWhatWasWritten) {
  auto repeat = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  const std::string cyrillic = "\xd0\xb9";       // two bytes
  const std::string emoji = "\xf0\x9f\x98\x80";  // four bytes
  struct Case {
    std::string upper;
    std::string shown;  // the text the message quotes
  } cases[] = {
      // 31 characters in 61 bytes: cut at 50 bytes, the 25th letter was
      // quoted as half a letter.
      {"2" + repeat(cyrillic, 30), "2" + repeat(cyrillic, 30)},
      {repeat(cyrillic, 60), repeat(cyrillic, 50)},
      {"7" + repeat(emoji, 49) + "5", "7" + repeat(emoji, 49)},
      // A letter cut after its third byte left a C1 control byte, which the
      // message escapes: a text that is nowhere in the key list.
      {"25" + repeat("\xb7", 45) + "\xf0\x9f\x97\xb7",
       "25" + repeat("\xb7", 45) + "\xf0\x9f\x97\xb7"},
      // Bytes outside UTF-8 are a character each.
      {repeat("\xff", 60), repeat("\xff", 50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(FailureOf([&] { ParseGenKeys("1-" + c.upper); }),
              "ConversionFailure: '" + c.shown + "' is not a valid integer value");
  }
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
