#include "generation/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace codepregen {
namespace {

TEST(ShownTextTest, ControlCharactersAreEscapedAndEverythingElseStays) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"1-5,7", "1-5,7"},
      {"C:\\db\\pins.fdb", "C:\\db\\pins.fdb"},
      // Retitles the terminal, then clears it.
      {"\x1b]0;TITLE\x07\x1b[2J", "\\x1b]0;TITLE\\x07\\x1b[2J"},
      {std::string("1\0"
                   "2",
                   3),
       "1\\x002"},
      {"a\tb\r\nc\x7f", "a\\x09b\\x0d\\x0ac\\x7f"},
      // Letters of any script, and marks above U+009F.
      {"/srv/базы/pins.fdb", "/srv/базы/pins.fdb"},
      {"\xc2\xa0\xe2\x82\xac\xf0\x9f\x94\x91", "\xc2\xa0\xe2\x82\xac\xf0\x9f\x94\x91"},
      // C1 controls: CSI in UTF-8 and as the byte an eight-bit terminal reads.
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"\x9b"
       "2J\x90",
       "\\x9b2J\\x90"},
      // A continuation byte in the C1 range inside a letter is no control.
      {"П", "П"},
      // Bytes outside UTF-8 above the C1 range stay (an argument may be in
      // another charset); a truncated sequence's continuation is a C1 byte.
      {"\xff\xfe", "\xff\xfe"},
      {"\xc3\x28", "\xc3\x28"},
      {"\xd0", "\xd0"},
      {"\xe2\x82", "\xe2\\x82"},
      {"\xed\xa0\x80", "\xed\xa0\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShownText(c.text), c.shown);
  }
}

TEST(ShownTextTest, EveryByteVisibleLeavesOnlyPrintableAscii) {
  struct Case {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"12345", "12345"},
      {"12 45", "12\\x2045"},
      {"1\\x", "1\\x5cx"},
      {"1б", "1\\xd0\\xb1"},
      {std::string("123\0"
                   "5",
                   5),
       "123\\x005"},
      {"\x1b[2J", "\\x1b[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ShownText(c.bytes, Shown::kEveryByteVisible), c.shown);
  }
}

}  // namespace
}  // namespace codepregen
