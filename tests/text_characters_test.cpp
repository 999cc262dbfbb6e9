#include "generation/text_characters.h"

#include <gtest/gtest.h>

#include <string>

namespace codepregen {
namespace {

TEST(TextCharactersTest, LeadingCharactersNeverCutASequence) {
  struct Case {
    std::string text;
    size_t count;
    std::string leading;
  } cases[] = {
      {"12345", 3, "123"},
      {"12", 5, "12"},
      {"", 2, ""},
      {"abc", 0, ""},
      {"\xd0\xb9\xd0\xb9\xd0\xb9", 2, "\xd0\xb9\xd0\xb9"},  // two bytes each
      {"1\xe2\x82\xac"
       "2",
       2, "1\xe2\x82\xac"},                                         // three
      {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 1, "\xf0\x9f\x98\x80"},  // four
      {"\xc2\x85"
       "a",
       1, "\xc2\x85"},  // a C1 control in UTF-8
      // Bytes that start or continue no well-formed sequence: one each.
      {"\xb7\xb7\xb7", 2, "\xb7\xb7"},
      {"\xff\xfe", 1, "\xff"},
      {"\xf0\x9f\x98"
       "a",
       2, "\xf0\x9f"},  // a sequence cut short
      {"\xc0\xaf"
       "x",
       1, "\xc0"},                  // an overlong form
      {"\xed\xa0\x80", 1, "\xed"},  // a surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(LeadingCharacters(c.text, c.count), c.leading);
  }
}

}  // namespace
}  // namespace codepregen
