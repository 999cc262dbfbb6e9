#include "generation/code_list_format.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace codepregen {
namespace {

using namespace std::string_literals;

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The record reader takes whole words of a record at a time; it must accept
// exactly the records of decimal digits and a zero byte, and give the
// digits' value, as a digit-by-digit reading does: every length, every byte
// value at every position of a record, the digits next to '0' and '9'.
TEST(CodeListFormatTest, ReadsExactlyTheRecordsOfDigitsAndAZeroByte) {
  std::mt19937_64 rng(17);
  for (int len = kMinCodeLen; len <= kMaxCodeLen; ++len) {
    SCOPED_TRACE(testing::Message() << len << " digits");
    auto by_digit = [len](const unsigned char* record, CodeValue* value) {
      if (record[len] != 0) return false;
      CodeValue v = 0;
      for (int i = 0; i < len; ++i) {
        if (record[i] < '0' || record[i] > '9') return false;
        v = v * 16 + static_cast<CodeValue>(record[i] - '0');
      }
      *value = v;
      return true;
    };
    for (int round = 0; round < 40; ++round) {
      // Records padded as in a batch: the reader may read a word from
      // any digit on, never past the zero byte.
      unsigned char record[kMaxCodeLen + 1];
      for (int i = 0; i < len; ++i) {
        record[i] = static_cast<unsigned char>(round == 0   ? '0'
                                               : round == 1 ? '9'
                                                            : '0' + rng() % 10);
      }
      record[len] = 0;
      for (int at = 0; at <= len; ++at) {
        const unsigned char kept = record[at];
        for (int byte = 0; byte < 256; ++byte) {
          record[at] = static_cast<unsigned char>(byte);
          CodeValue expected = ~CodeValue{0}, read = ~CodeValue{0};
          const bool valid = by_digit(record, &expected);
          ASSERT_EQ(DecodeRecord(record, len, &read), valid) << "byte " << byte << " at " << at;
          if (valid) {
            ASSERT_EQ(read, expected) << std::hex << read << " " << expected;
          }
        }
        record[at] = kept;
      }
    }
  }
}

// Only the records the writer makes decode, and what they decode to is what
// was written: misframed records (a record of the wrong length shifts the
// next one into its place) are damaged however their digits fall.
TEST(CodeListFormatTest, WhatIsWrittenDecodesAndAMisframedRecordDoesNot) {
  for (int len = kMinCodeLen; len <= kMaxCodeLen; ++len) {
    SCOPED_TRACE(testing::Message() << len << " digits");
    const CodeValue code = CodeFromText(std::string("98765432109876").substr(0, len));
    char record[kMaxCodeLen + 1];
    EncodeRecord(code, len, record);
    const std::string written(record, RecordSize(len));
    ASSERT_EQ(written, std::string("98765432109876").substr(0, len) + '\0');
    CodeValue value = 0;
    ASSERT_TRUE(DecodeRecord(Bytes(written), len, &value));
    EXPECT_EQ(value, code);
    const std::string digits = written.substr(0, len);
    const std::string zero(1, '\0');
    const std::string misframed[] = {
        digits.substr(1) + zero + "1",                  // one digit short, the next moved up
        "1" + digits,                                   // one digit long, no zero byte
        digits.substr(0, 3) + zero + digits.substr(3),  // a zero byte inside, none at the end
        digits.substr(0, 3) + zero + digits.substr(4) + zero,  // a zero byte inside and at the end
        std::string(RecordSize(len), '\0'),                    // zeros only
        digits.substr(0, len - 1) + "a" + zero,                // a hexadecimal letter
    };
    for (const std::string& bytes : misframed) {
      ASSERT_EQ(bytes.size(), RecordSize(len));
      EXPECT_FALSE(DecodeRecord(Bytes(bytes), len, &value)) << ShownRecord(Bytes(bytes), len);
    }
  }
}

TEST(CodeListFormatTest, AFileIsItsWholeRecordsAndATailShorterThanARecord) {
  struct Case {
    uint64_t size;
    int len;
    uint64_t whole, tail;
  } cases[] = {{0, 5, 0, 0},          {5, 5, 0, 5},
               {6, 5, 1, 0},          {3 * 6 + 2, 5, 3, 2},
               {7000 - 1, 6, 999, 6}, {15 * 1000000000ull, 14, 1000000000ull, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(WholeRecords(c.size, c.len), c.whole) << c.size;
    EXPECT_EQ(TailBytes(c.size, c.len), c.tail) << c.size;
    EXPECT_EQ(WholeRecords(c.size, c.len) * RecordSize(c.len) + TailBytes(c.size, c.len), c.size);
  }
}

// A damaged record is shown as the check of the file shows it, byte for
// byte, and named by its number from 1 in the file.
TEST(CodeListFormatTest, ADamagedRecordIsShownEveryByteVisibleAndNamedFromOne) {
  struct Case {
    std::string record;
    const char* shown;
  } cases[] = {
      {"12x45\0"s, "12x45"},
      {"-1234\0"s, "-1234"},
      {"2345\0007"s, "2345\\x007"},  // the zero byte out of place
      {"12\00045\0"s, "12\\x0045"},  // a zero byte inside
      {"543219"s, "543219"},         // no zero byte
      {"\0\0\0\0\0\0"s, "\\x00\\x00\\x00\\x00\\x00"},
      {"1 3\\5\0"s, "1\\x203\\x5c5"},
      {"12\x1b]0\0"s, "12\\x1b]0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownRecord(Bytes(c.record), 5), c.shown);
  }
  const ConversionFailure failure =
      DamagedRecord("/opt/x/Codes5.lst", 5, 16, Bytes(cases[0].record));
  EXPECT_EQ(failure.Message(), "'$12x45' is not a valid integer value");
  EXPECT_EQ(failure.Hint(),
            "Запись 17 файла кодов /opt/x/Codes5.lst повреждена (записи считаются с 1, как в "
            "проверке codepregen 5 /verify)");
}

}  // namespace
}  // namespace codepregen
