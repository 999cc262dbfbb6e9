// The part-pairs index's parts that keep a rule of their own: the key
// scrambler undoes itself, a code's full entry names it exactly and lies
// where the codes near it lie, the buckets split as the policy says, a
// merge's entries are grouped by shard, a bucket's near entries are found
// as a comparison of every pair finds them, and a look-ahead is kept until
// its version passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "generation/code_value.h"
#include "generation/index/bucket_split.h"
#include "generation/index/key_scrambler.h"
#include "generation/index/near_pairs.h"
#include "generation/index/part_pairs_filing.h"
#include "generation/index/part_pairs_look_ahead.h"
#include "generation/index/part_pairs_merge.h"

namespace codepregen {
namespace part_pairs {
namespace {

// Every key of up to 16 bits, and random keys of every wider width an
// index uses: distinct scrambled keys within the width, each unscrambled
// to its key.
TEST(KeyScramblerTest, IsABijectionThatUndoesItself) {
  for (int bits = 1; bits <= 16; ++bits) {
    const KeyScrambler scrambler(bits);
    const uint64_t size = uint64_t{1} << bits;
    std::vector<bool> seen(size, false);
    for (uint64_t key = 0; key < size; ++key) {
      const uint64_t scrambled = scrambler.Scramble(key);
      ASSERT_LT(scrambled, size) << bits;
      ASSERT_FALSE(seen[scrambled]) << bits << " " << key;
      seen[scrambled] = true;
      ASSERT_EQ(scrambler.Unscramble(scrambled), key) << bits;
    }
  }
  std::mt19937_64 rng(3);
  for (int bits = 17; bits <= 47; ++bits) {
    const KeyScrambler scrambler(bits);
    for (int i = 0; i < 2000; ++i) {
      const uint64_t key = rng() & ((uint64_t{1} << bits) - 1);
      ASSERT_EQ(scrambler.Unscramble(scrambler.Scramble(key)), key) << bits;
    }
  }
}

CodeValue RandomDecimal(std::mt19937_64* rng, int len) {
  CodeValue code = 0;
  for (int g = 0; g < len; ++g) code |= CodeValue{(*rng)() % 10} << (4 * g);
  return code;
}

// For every length and a few key lists: the three parts cut the positions
// in order, none wider than an entry; each decimal code's full entry in
// each filing gives the code back and a shard of the 64; a code changed in
// one digit of a filing's part shares the key (the bucket) there; and a
// code goes into all three filings, into the one whose part holds its one
// letter, or into none with two letters.
TEST(PartPairsFilingTest, FullEntriesNameTheirCodesAndShareBucketsWithTheirNeighbours) {
  const std::vector<std::vector<uint8_t>> key_lists = {{}, {5}, {1, 2, 3, 4, 5, 7, 64, 70}};
  std::mt19937_64 rng(17);
  for (int len = kMinCodeLen; len <= kMaxCodeLen; ++len) {
    for (const std::vector<uint8_t>& keys : key_lists) {
      SCOPED_TRACE(testing::Message() << "len " << len << " keys " << keys.size());
      Filings filings;
      ChooseParts(len, keys.data(), static_cast<int>(keys.size()), filings);
      int next = 0;
      for (const Filing& filing : filings) {
        EXPECT_EQ(filing.part_first, next);
        EXPECT_GE(filing.part_groups, 1);
        EXPECT_LE(filing.part_bits, kWidestEntry);
        next += filing.part_groups;
      }
      EXPECT_EQ(next, len);
      const CodeValue mask = LowGroups(len);
      for (int i = 0; i < 300; ++i) {
        const CodeValue code = RandomDecimal(&rng, len);
        EXPECT_EQ(FilingsOf(filings, mask, code), 7u);
        for (int f = 0; f < kFilings; ++f) {
          const Filing& filing = filings[f];
          const uint64_t full = FullEntry(code, filing);
          ASSERT_EQ(CodeOfEntry(filing, len, full), code) << f;
          ASSERT_LT(ShardOf(full, filing), kShards);
          const int g = filing.part_first + static_cast<int>(rng() % filing.part_groups);
          const CodeValue near = (code & ~(CodeValue{0xF} << (4 * g))) |
                                 (CodeValue{(Group(code, g) + 1) % 10} << (4 * g));
          EXPECT_EQ(FullEntry(near, filing) >> filing.part_bits, full >> filing.part_bits);
          const CodeValue lettered = code | (CodeValue{0xA} << (4 * g));
          EXPECT_EQ(FilingsOf(filings, mask, lettered), 1u << f);
          const int other = (g + 1) % len;
          EXPECT_EQ(FilingsOf(filings, mask, lettered | (CodeValue{0xC} << (4 * other))), 0u);
        }
      }
    }
  }
}

// The bucket bits never fall below what a shard has, never pass the key's
// bits below the shard, leave at most kBucketLoad entries per bucket on
// average (unless the key is used up) and entries of at most kWidestEntry
// bits, and take no more bytes than the least bits that do so.
TEST(BucketSplitTest, SplitsAsFarAsTheLoadAndTheEntryWidthAsk) {
  for (int key_bits : {14, 27, 40, 44}) {
    for (int part_bits : {8, 16, 24}) {
      const int shard_shift = key_bits + part_bits - kShardBits;
      const int most = key_bits - kShardBits;
      for (uint64_t per_shard : {uint64_t{0}, uint64_t{1}, uint64_t{16}, uint64_t{17},
                                 uint64_t{1000}, uint64_t{1} << 20, uint64_t{15625000}}) {
        for (int now : {0, 3, 12}) {
          if (now > most) continue;
          SCOPED_TRACE(testing::Message()
                       << key_bits << " " << part_bits << " " << per_shard << " " << now);
          const int bits = BucketBitsFor(key_bits, shard_shift, per_shard, now);
          EXPECT_GE(bits, now);
          EXPECT_LE(bits, most);
          if (bits < most) {
            EXPECT_LE(per_shard, kBucketLoad << bits);
            EXPECT_LE(shard_shift - bits, kWidestEntry);
          }
          int least = std::max(now, shard_shift - kWidestEntry);
          while (least < most && per_shard > (kBucketLoad << least)) ++least;
          least = std::min(least, most);
          auto bytes = [&](int b) {
            return per_shard * static_cast<uint64_t>(LaneFor(shard_shift - b)) +
                   4 * (uint64_t{1} << b);
          };
          EXPECT_LE(bytes(bits), bytes(least));
        }
      }
    }
  }
  EXPECT_EQ(LaneFor(kNarrowEntry), 3);
  EXPECT_EQ(LaneFor(kNarrowEntry + 1), 4);
  EXPECT_EQ(ShardsPerStretch(0), kShards);
  EXPECT_EQ(ShardsPerStretch(uint64_t{1} << 40), 1);
  for (uint64_t entries : {uint64_t{1} << 20, uint64_t{1} << 24, uint64_t{3} << 25}) {
    const int per = ShardsPerStretch(entries);
    EXPECT_LE(entries * 4 / static_cast<uint64_t>(kShards / per), kStretchBytes) << entries;
  }
}

// Random entries over random shard sizes, some shards empty: afterwards
// the same entries, each shard's in its own range.
TEST(PartPairsMergeTest, GroupsEntriesByShardInPlace) {
  std::mt19937_64 rng(29);
  const int shard_shift = 30;
  for (int round = 0; round < 50; ++round) {
    uint64_t begins[kShards + 1] = {};
    std::vector<uint64_t> entries;
    for (int k = 0; k < kShards; ++k) {
      const uint64_t in_shard = rng() % 4 == 0 ? 0 : rng() % 40;
      for (uint64_t i = 0; i < in_shard; ++i) {
        entries.push_back((static_cast<uint64_t>(k) << shard_shift) | (rng() >> 34));
      }
      begins[k + 1] = begins[k] + in_shard;
    }
    std::shuffle(entries.begin(), entries.end(), rng);
    std::multiset<uint64_t> before(entries.begin(), entries.end());
    GroupByShard(entries.data(), begins, shard_shift);
    EXPECT_EQ(std::multiset<uint64_t>(entries.begin(), entries.end()), before);
    for (int k = 0; k < kShards; ++k) {
      for (uint64_t i = begins[k]; i < begins[k + 1]; ++i) {
        ASSERT_EQ(static_cast<int>(entries[i] >> shard_shift), k) << round;
      }
    }
  }
}

// Buckets of a few entries (compared pair by pair) and of many (sorted and
// looked up), of entries near one another in the part, equal, or apart
// above it: each entry reported exactly when it is near another of the
// bucket.
TEST(NearPairsTest, ReportsTheEntriesNearAnotherOfTheirBucket) {
  std::mt19937_64 rng(41);
  const int part_bits = 16;
  for (size_t count :
       {size_t{0}, size_t{1}, size_t{2}, size_t{9}, size_t{64}, size_t{65}, size_t{300}}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint32_t> bucket;
      const uint32_t base = static_cast<uint32_t>(rng()) & 0xFFFFFF;
      for (size_t i = 0; i < count; ++i) {
        uint32_t entry = base;
        for (int c = static_cast<int>(rng() % 4); c > 0; --c) {
          entry ^= static_cast<uint32_t>(1 + rng() % 9) << (4 * (rng() % 6));
        }
        bucket.push_back(entry & 0xFFFFFF);
      }
      std::multiset<uint32_t> expected;
      for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < count; ++j) {
          if (i != j && (bucket[i] >> part_bits) == (bucket[j] >> part_bits) &&
              DifferingDigits(bucket[i], bucket[j], part_bits / 4, 2) <= 1) {
            expected.insert(bucket[i]);
            break;
          }
        }
      }
      std::multiset<uint32_t> reported;
      ForEachNearInBucket(&bucket, part_bits, [&](uint32_t entry) { reported.insert(entry); });
      EXPECT_EQ(reported, expected) << count;
    }
  }
}

// A look-ahead is found again by its candidate and version only; of three
// candidates that share their two places, the third takes the place of the
// one taken longer ago.
TEST(LookAheadsTest, KeepsTheLastCandidatesOfTheirVersion) {
  std::vector<CodeValue> sharing = {1};
  for (CodeValue c = 2; sharing.size() < 3; ++c) {
    if ((LookAheads::PlaceOf(c) >> 1) == (LookAheads::PlaceOf(1) >> 1)) sharing.push_back(c);
  }
  LookAheads aheads;
  auto take = [&](CodeValue c) {
    LookAhead& ahead = aheads.Take(c);
    ahead.candidate = c;
    ahead.version = 7;
  };
  take(sharing[0]);
  take(sharing[1]);
  ASSERT_NE(aheads.Find(sharing[0], 7), nullptr);
  EXPECT_EQ(aheads.Find(sharing[0], 7)->candidate, sharing[0]);
  EXPECT_NE(aheads.Find(sharing[1], 7), nullptr);
  EXPECT_EQ(aheads.Find(sharing[0], 8), nullptr);
  EXPECT_EQ(aheads.Find(sharing[2], 7), nullptr);
  take(sharing[2]);
  EXPECT_EQ(aheads.Find(sharing[0], 7), nullptr);
  EXPECT_NE(aheads.Find(sharing[1], 7), nullptr);
  EXPECT_NE(aheads.Find(sharing[2], 7), nullptr);
}

}  // namespace
}  // namespace part_pairs
}  // namespace codepregen
