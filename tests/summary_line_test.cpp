#include "generation/summary_line.h"

#include <gtest/gtest.h>

#include <string>

namespace codepregen {
namespace {

TEST(SummaryLineTest, FieldsKeepTheirOrderAndTypes) {
  SummaryLine inner;
  inner.Add("5", uint64_t{12});
  const std::string line = SummaryLine()
                               .Add("length", 12)
                               .Add("records", uint64_t{18446744073709551615u})
                               .Add("delta", int64_t{-3})
                               .Add("sound", true)
                               .Add("file", "/srv/Codes12.lst")
                               .AddJson("per_key", inner.Text())
                               .Text();
  EXPECT_EQ(line,
            "{\"length\":12,\"records\":18446744073709551615,\"delta\":-3,\"sound\":true,"
            "\"file\":\"/srv/Codes12.lst\",\"per_key\":{\"5\":12}}");
  EXPECT_EQ(SummaryLine().Text(), "{}");
}

TEST(SummaryLineTest, TextFromOutsideAlwaysYieldsValidJson) {
  struct Case {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\x1b]0;PWN\x07", "\"\\u001b]0;PWN\\u0007\""},
      {std::string("1\0"
                   "2",
                   3),
       "\"1\\u00002\""},
      {"\x7f", "\"\\u007f\""},
      // Letters of any script stay as they are.
      {"/srv/базы", "\"/srv/базы\""},
      // Bytes outside well-formed UTF-8 become U+FFFD, one per byte.
      {"\xff\xfe", "\"\\ufffd\\ufffd\""},
      {"\xc3\x28", "\"\\ufffd(\""},
      {"\xd0", "\"\\ufffd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

}  // namespace
}  // namespace codepregen
