#include "generation/code_table.h"

#include <gtest/gtest.h>

#include "generation/choose_distance_index.h"

namespace codepregen {
namespace {

CodeTable TableOf(std::initializer_list<CodeValue> codes) {
  CodeTable table;
  table.SetCapacity(65536);
  for (CodeValue c : codes) table.Append(c);
  return table;
}

// Both answers, from the index and from the scan, must agree on every case.
void ExpectDistinct(const CodeTable& plain, int len, CodeValue candidate, bool expected) {
  EXPECT_EQ(plain.IsDistinctCodeByScan(candidate, len), expected);
  CodeTable indexed = TableOf({});
  for (uint32_t i = 0; i < plain.CodeCount(); ++i) indexed.Append(plain[i]);
  indexed.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(len)));
  EXPECT_EQ(indexed.IsDistinctCode(candidate, len), expected);
}

TEST(CodeTableTest, DistanceRuleAtZeroOneAndTwoDifferingDigits) {
  for (int len : {6, 12}) {
    SCOPED_TRACE(len);
    CodeValue stored = len == 6 ? 0x123456 : 0x123456789012;
    CodeTable table = TableOf({0, stored});
    ExpectDistinct(table, len, stored, false);             // equal
    ExpectDistinct(table, len, stored ^ 0x000010, false);  // one digit
    ExpectDistinct(table, len, stored ^ 0x100000, false);  // one digit
    ExpectDistinct(table, len, stored ^ 0x300010, true);   // two digits
    ExpectDistinct(table, len, stored ^ 0x000011, true);   // two, adjacent
  }
}

TEST(CodeTableTest, SentinelRejectsCodesWithAtMostOneNonZeroDigit) {
  CodeTable table = TableOf({0});
  ExpectDistinct(table, 5, 0x00000, false);
  ExpectDistinct(table, 5, 0x00700, false);
  ExpectDistinct(table, 5, 0x90000, false);
  ExpectDistinct(table, 5, 0x90001, true);
  ExpectDistinct(table, 10, 0x0000000005, false);
  ExpectDistinct(table, 10, 0x0000000505, true);
}

TEST(CodeTableTest, StoredCodesWithLetterGroupsKeepTheirDistance) {
  // A PIN from the database may hold letters a..f: "12a45" is one digit away
  // from every decimal code that replaces its letter.
  CodeTable table = TableOf({0, 0x12a45, 0x1bc45});
  ExpectDistinct(table, 5, 0x12045, false);
  ExpectDistinct(table, 5, 0x12945, false);
  ExpectDistinct(table, 5, 0x13945, true);
  // Two letters: no decimal code can come near it.
  ExpectDistinct(table, 5, 0x17045, true);
}

TEST(CodeTableTest, CapacityKeepsContentsAndSpareSlotsCommitTogether) {
  CodeTable table = TableOf({0, 0x12345});
  table.SetCapacity(131072);
  EXPECT_EQ(table.CodeCount(), 2u);
  EXPECT_EQ(table[1], 0x12345u);
  table.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(5)));
  // A code one digit from the spare slot's is distinct until the spare is
  // committed, and not after.
  table.Spare()[0] = 0x55555;
  EXPECT_TRUE(table.IsDistinctCode(0x55554, 5));
  EXPECT_TRUE(table.IsDistinctCodeByScan(0x55554, 5));
  table.CommitSpare(1);
  EXPECT_EQ(table.CodeCount(), 3u);
  EXPECT_FALSE(table.IsDistinctCode(0x55554, 5));
  EXPECT_FALSE(table.IsDistinctCodeByScan(0x55554, 5));
}

TEST(CodeTableTest, TheSameCapacityAgainKeepsTheStorageInPlace) {
  // A table the size of a load of a large file: moving it would copy and
  // fault in every page of it for nothing. Under the sanitizers' allocator a
  // realloc always moves, so there this fails unless the request is skipped.
  for (size_t capacity : {size_t{65536}, size_t{16} * 65536}) {
    SCOPED_TRACE(capacity);
    CodeTable table = TableOf({0, 0x12345});
    table.SetCapacity(capacity);
    const CodeValue* storage = table.Codes();
    table.SetCapacity(capacity);
    EXPECT_EQ(table.Codes(), storage);
    EXPECT_EQ(table.Capacity(), capacity);
    EXPECT_EQ(table.CodeCount(), 2u);
    EXPECT_EQ(table[1], 0x12345u);
  }
}

TEST(CodeTableTest, PendingCodesAreThoseAfterTheLastWritten) {
  CodeTable table = TableOf({0});
  table.MarkWritten();
  EXPECT_FALSE(table.HasPending());
  table.Append(0x12345);
  EXPECT_TRUE(table.HasPending());
  table.MarkWritten();
  EXPECT_EQ(table.LastWritten, 1u);
  EXPECT_FALSE(table.HasPending());
}

}  // namespace
}  // namespace codepregen
