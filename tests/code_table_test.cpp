#include "generation/code_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "generation/code_generators.h"
#include "generation/index/block_hash_index.h"
#include "generation/index/choose_distance_index.h"
#include "generation/index/keyed_bitmap_index.h"
#include "generation/index/part_pairs_index.h"
#include "generation/index/whole_space_bitmap_index.h"
#include "generation/key_list.h"
#include "generation/keyed_digit_sets.h"
#include "generation/random_source.h"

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

// A long run's table forgets what it has written once its index keeps the
// codes' distance: the count, the slots it still holds and every answer are
// those of a table that keeps everything.
TEST(CodeTableTest, ForgettingWrittenCodesChangesNoAnswer) {
  const KeyList keys = ParseGenKeys("1");
  const struct Case {
    const char* name;
    int len;
    std::function<std::unique_ptr<DistanceIndex>()> make;
  } cases[] = {
      {"7 digits, whole-space bitmap", 7, [] { return MakeWholeSpaceBitmapIndex(7); }},
      {"10 digits, keyed bitmap", 10,
       [&] { return MakeKeyedBitmapIndex(10, keys.KeyTable, keys.KeyCount); }},
      // Merges after 64 codes, so that forgotten codes lie in merged parts.
      {"14 digits, part-pairs index", 14,
       [&] { return MakePartPairsIndex(14, keys.KeyTable, keys.KeyCount, 64); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeTable forgetting = TableOf({0});
    CodeTable keeping = TableOf({0});
    forgetting.SetWrittenCodesKept(100);
    forgetting.UseIndex(c.make());
    ASSERT_TRUE(forgetting.ForgetsWrittenCodes());
    ReproducibleRandom draws(nullptr, 27);
    const CodeGenerator generate = GeneratorsByLength(c.len);
    std::vector<CodeValue> stored;
    // Rounds as a run's appends: codes written, then some left pending
    // (a full disk), which must stay held.
    for (int round = 0; round < 4; ++round) {
      for (int added = 0; added < 300;) {
        const CodeValue code = generate(draws, keys.KeyTable[0]);
        if (!keeping.IsDistinctCodeByScan(code, c.len)) continue;
        ASSERT_TRUE(forgetting.IsDistinctCode(code, c.len)) << std::hex << code;
        forgetting.Append(code);
        keeping.Append(code);
        stored.push_back(code);
        ++added;
        if (added == 250) forgetting.MarkWritten();
      }
      forgetting.ForgetCodesBefore(forgetting.LastWritten + 1);
      ASSERT_EQ(forgetting.FirstHeld(), forgetting.LastWritten + 1);
    }
    EXPECT_EQ(forgetting.CodeCount(), keeping.CodeCount());
    for (uint32_t slot = forgetting.FirstHeld(); slot < forgetting.CodeCount(); ++slot) {
      ASSERT_EQ(forgetting[slot], keeping[slot]) << slot;
    }
    // The room of the forgotten codes takes the next ones, without growing.
    EXPECT_EQ(forgetting.Capacity(), forgetting.FirstHeld() + kCodeTableStep);
    // Every stored code, every code one digit from one, and codes drawn as
    // a run draws them.
    std::vector<CodeValue> candidates;
    for (CodeValue code : stored) {
      candidates.push_back(code);
      const int position = static_cast<int>(code % static_cast<CodeValue>(c.len));
      candidates.push_back(code ^ (CodeValue{1} << (4 * position)));
    }
    for (int i = 0; i < 5000; ++i) candidates.push_back(generate(draws, keys.KeyTable[0]));
    for (CodeValue candidate : candidates) {
      // The keyed bitmap answers only candidates of the run's keys, as a
      // run draws them; a changed keyed digit may change the key.
      if (c.len >= 8 && KeyedNumberOfCode(candidate, c.len).key != keys.KeyTable[0]) continue;
      ASSERT_EQ(forgetting.IsDistinctCode(candidate, c.len),
                keeping.IsDistinctCodeByScan(candidate, c.len))
          << std::hex << candidate;
    }
  }
}

TEST(CodeTableTest, OnlyATableWhoseIndexKeepsTheCodesForgetsThem) {
  const struct Case {
    const char* name;
    std::function<std::unique_ptr<DistanceIndex>()> make;  // null: no index
    uint32_t kept;
    bool forgets;
  } cases[] = {
      {"no index: the scan reads every code", nullptr, 2, false},
      {"the hash index compares stored codes", [] { return MakeBlockHashIndex(6); }, 2, false},
      {"forgetting turned off", [] { return MakeWholeSpaceBitmapIndex(6); }, 0, false},
      {"fewer written codes than are kept", [] { return MakeWholeSpaceBitmapIndex(6); }, 10, false},
      {"a bitmap", [] { return MakeWholeSpaceBitmapIndex(6); }, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeTable table = TableOf({0, 0x123456, 0x234567, 0x345678});
    table.SetWrittenCodesKept(c.kept);
    if (c.make) table.UseIndex(c.make());
    table.MarkWritten();
    table.ForgetCodesBefore(table.CodeCount());
    EXPECT_EQ(table.FirstHeld(), c.forgets ? 4u : 0u);
    EXPECT_EQ(table.CodeCount(), 4u);
    EXPECT_FALSE(table.IsDistinctCode(0x123457, 6));
    if (c.forgets) {
      // What needs the forgotten codes themselves refuses, rather than
      // answering from what is left.
      EXPECT_THROW(table.IsDistinctCodeByScan(0x999999, 6), std::logic_error);
      EXPECT_THROW(table.UseIndex(MakeWholeSpaceBitmapIndex(6)), std::logic_error);
      EXPECT_THROW(table.ForgetCodesBefore(2), std::logic_error);
    }
  }
}

}  // namespace
}  // namespace codepregen
