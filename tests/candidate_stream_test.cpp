#include "generation/candidate_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "generation/index/block_hash_index.h"
#include "generation/index/choose_distance_index.h"
#include "generation/index/keyed_bitmap_index.h"
#include "generation/index/part_pairs_index.h"
#include "generation/index/whole_space_bitmap_index.h"
#include "generation/keyed_digit_sets.h"
#include "tests/scripted_sources.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

// The same candidates tested through the stream (looking ahead, and for the
// bitmaps tested as numbers before they are split into digits) and one at a
// time from the generator without it, each accepted code stored at once: the
// codes accepted must be the same, in the same order, for every index: the
// whole-space bitmap, the keyed bitmap, the
// part-pairs index (merging every 4096 codes, so that candidates in flight
// meet merges) and the block hash index (blocks of two and of three
// digits).
TEST(CandidateStreamTest, LookingAheadAcceptsExactlyWhatOneAtATimeAccepts) {
  enum class Kind { kWholeSpace, kKeyed, kPartPairs, kBlockHash };
  struct Case {
    int len;
    const char* keys;
    uint8_t key;
    Kind kind;
  };
  const auto make = [](const Case& c, const KeyList& keys) -> std::unique_ptr<DistanceIndex> {
    switch (c.kind) {
      case Kind::kWholeSpace:
        return MakeWholeSpaceBitmapIndex(c.len);
      case Kind::kKeyed:
        return MakeKeyedBitmapIndex(c.len, keys.KeyTable, keys.KeyCount);
      case Kind::kPartPairs:
        return MakePartPairsIndex(c.len, keys.KeyTable, keys.KeyCount, 4096);
      case Kind::kBlockHash:
        break;
    }
    return MakeBlockHashIndex(c.len);
  };
  for (const Case& c : {Case{5, "5", 5, Kind::kWholeSpace}, Case{6, "5", 5, Kind::kWholeSpace},
                        Case{7, "5", 5, Kind::kWholeSpace}, Case{9, "5", 5, Kind::kWholeSpace},
                        Case{8, "5,12", 12, Kind::kKeyed}, Case{9, "200", 200, Kind::kKeyed},
                        Case{10, "5", 5, Kind::kKeyed}, Case{10, "0-127", 5, Kind::kPartPairs},
                        Case{13, "5", 5, Kind::kPartPairs}, Case{10, "5", 5, Kind::kBlockHash},
                        Case{13, "5", 5, Kind::kBlockHash}}) {
    const int len = c.len;
    SCOPED_TRACE(std::to_string(len) + " digits, keys " + c.keys + ", index " +
                 std::to_string(static_cast<int>(c.kind)));
    const KeyList keys = ParseGenKeys(c.keys);
    FakeEntropy words_a(FakeEntropy::Xorshift{uint64_t(len)}),
        words_b(FakeEntropy::Xorshift{uint64_t(len)});
    SecureRandom random_a(&words_a, SecureRandom::WordsAsGiven{});
    SecureRandom random_b(&words_b, SecureRandom::WordsAsGiven{});
    CodeTable ahead, single;
    for (CodeTable* table : {&ahead, &single}) {
      table->SetCapacity(1 << 17);
      table->Append(0);
      table->UseIndex(make(c, keys));
    }
    CodeGenerator generate = GeneratorsByLength(len);
    if (len >= 12) {
      // Too large a space to fill: store codes one digit from every other
      // candidate to come, so that many are rejected.
      FakeEntropy words_c(FakeEntropy::Xorshift{uint64_t(len)});
      SecureRandom random_c(&words_c, SecureRandom::WordsAsGiven{});
      for (int i = 0; i < 60000; ++i) {
        const CodeValue upcoming = generate(random_c, c.key);
        if (i % 2 != 0) continue;
        const int g = i % len;
        const CodeValue digit = (upcoming >> (4 * g)) & 0xF;
        const CodeValue near =
            (upcoming & ~(CodeValue{0xF} << (4 * g))) | (((digit + 1) % 10) << (4 * g));
        ahead.Append(near);
        single.Append(near);
      }
    }
    CandidateStream stream(len, &random_a, &ahead);
    stream.SetKey(c.key);
    int accepted = 0;
    int rejected = 0;
    for (int i = 0; i < 200000 && ahead.CodeCount() < ahead.Capacity(); ++i) {
      CodeValue a = 0;
      const bool distinct_a = stream.NextDistinct(&a);
      const CodeValue b = generate(random_b, c.key);
      const bool distinct_b = single.IsDistinctCode(b, len);
      ASSERT_EQ(distinct_a, distinct_b) << "candidate " << i;
      if (i % 997 == 0) {
        ASSERT_EQ(distinct_b, single.IsDistinctCodeByScan(b, len));
      }
      if (distinct_a) {
        ASSERT_EQ(a, b) << "candidate " << i;
        ahead.Append(a);
        single.Append(b);
        ++accepted;
      } else {
        ++rejected;
      }
    }
    // Candidates accepted right behind others (inside one look-ahead window)
    // and rejected ones both in numbers.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(rejected, 1000);
  }
}

TEST(CandidateStreamTest, ANewKeyDropsTheCandidatesDrawnUnderTheOldOne) {
  FakeEntropy words(FakeEntropy::Xorshift{uint64_t(3)});
  SecureRandom random(&words, SecureRandom::WordsAsGiven{});
  CodeTable table;
  table.SetCapacity(16);
  table.Append(0);
  table.UseIndex(
      ChooseDistanceIndex(IndexNeeds::ForKeys(11, ParseGenKeys("1,2"), kNoMemoryCeiling)));
  CandidateStream stream(11, &random, &table);
  CodeValue code = 0;
  stream.SetKey(1);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(stream.NextDistinct(&code));
    EXPECT_EQ(KeyCarriedBy(code, 11), 1);
  }
  stream.SetKey(2);
  for (int i = 0; i < 3 * CandidateStream::kAhead; ++i) {
    ASSERT_TRUE(stream.NextDistinct(&code));
    EXPECT_EQ(KeyCarriedBy(code, 11), 2) << i;
  }
}

// The reproducible source must see exactly one candidate's draws per
// candidate, so that a key drawn after any candidate comes where it always
// came.
TEST(CandidateStreamTest, AReproducibleSourceIsNeverDrawnAhead) {
  for (int len : {5, 9, 14}) {
    ReproducibleRandom random(nullptr, 17);
    CodeTable table;
    table.SetCapacity(16);
    table.Append(0);
    table.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(len)));
    CandidateStream stream(len, &random, &table);
    stream.SetKey(3);
    EXPECT_EQ(random.seed(), 17u) << len;
    ReproducibleRandom replay(nullptr, 17);
    for (int i = 0; i < 5; ++i) {
      CodeValue code = 0;
      ASSERT_TRUE(stream.NextDistinct(&code));
      EXPECT_EQ(code, GeneratorsByLength(len)(replay, 3));
      EXPECT_EQ(random.seed(), replay.seed());
    }
  }
}

}  // namespace
}  // namespace codepregen
