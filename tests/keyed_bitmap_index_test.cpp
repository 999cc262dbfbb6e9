// The keyed bitmap must answer the distance test exactly as the plain scan
// does, for every keyed length and mix of keys, for candidates of the keys
// (one bit test), and refuse candidates of other keys rather than answer
// them slowly.
#include "generation/index/keyed_bitmap_index.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "generation/code_generators.h"
#include "generation/code_table.h"
#include "generation/index/choose_distance_index.h"
#include "generation/keyed_digit_sets.h"
#include "tests/stored_codes.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

// The largest keyed bitmap these tests make: one key at 12 digits (977 MB)
// or up to ten at 11.
constexpr size_t kLargestTestedBitmap = size_t{1} << 30;

CodeValue Put(CodeValue code, int group, unsigned value) {
  return (code & ~(CodeValue{0xF} << (4 * group))) | (CodeValue{value} << (4 * group));
}

struct Mix {
  const char* name;
  std::vector<uint8_t> keys;
};

class Maker {
 public:
  Maker(int len, const std::vector<uint8_t>& keys, uint64_t seed)
      : len_(len), keys_(keys), rng_(seed), random_(nullptr, static_cast<uint32_t>(seed)) {}

  uint8_t ListKey() { return keys_[rng_() % keys_.size()]; }
  // A key one bit away from a listed one, or any key at all.
  uint8_t NearbyKey() {
    if (rng_() % 2) return static_cast<uint8_t>(ListKey() ^ (1u << (rng_() % 7)));
    return static_cast<uint8_t>(rng_() % 256);
  }
  CodeValue Generated(uint8_t key) { return GeneratorsByLength(len_)(random_, key); }
  CodeValue Changed(CodeValue code, int changes) {
    for (; changes > 0; --changes) {
      code = Put(code, static_cast<int>(rng_() % static_cast<uint64_t>(len_)),
                 static_cast<unsigned>(rng_() % 10));
    }
    return code;
  }
  CodeValue Stored() {
    switch (rng_() % 8) {
      case 0:  // a database PIN with one or two letter groups
        return Changed(Put(Generated(ListKey()), static_cast<int>(rng_() % len_),
                           static_cast<unsigned>(10 + rng_() % 6)),
                       static_cast<int>(rng_() % 2));
      case 1: {
        CodeValue code = Generated(ListKey());
        code = Put(code, static_cast<int>(rng_() % len_), static_cast<unsigned>(10 + rng_() % 6));
        return Put(code, static_cast<int>(rng_() % len_), static_cast<unsigned>(10 + rng_() % 6));
      }
      case 2:
      case 3:
        return Generated(NearbyKey());
      default:
        return Generated(ListKey());
    }
  }
  // Often 0, 1 or 2 digits from a stored code; letters become digits.
  CodeValue Candidate(const std::vector<CodeValue>& stored) {
    if (rng_() % 4 == 0) return Generated(rng_() % 3 ? ListKey() : NearbyKey());
    CodeValue code = stored[rng_() % stored.size()];
    for (int g = 0; g < len_; ++g) {
      if (((code >> (4 * g)) & 0xF) > 9) code = Put(code, g, static_cast<unsigned>(rng_() % 10));
    }
    return Changed(code, static_cast<int>(rng_() % 3));
  }

 private:
  int len_;
  std::vector<uint8_t> keys_;
  std::mt19937_64 rng_;
  ReproducibleRandom random_;
};

struct Seen {
  int near_in_keys = 0;
  int distinct_in_keys = 0;
  int other_keys = 0;
};

bool InKeys(const std::vector<uint8_t>& keys, CodeValue candidate, int len) {
  for (uint8_t key : keys) {
    if (CarriedKey(key) == KeyCarriedBy(candidate, len)) return true;
  }
  return false;
}

// Candidates against the stored codes' neighbours (every eighth also
// against the scan); with |keyed_bitmap|, candidates of other keys must be
// refused instead. Without, a candidate of another key is answered from
// the codes the index filed, which may pass over codes that no candidate
// of the keys can be near: it is never found near where nothing is.
void Compare(const CodeTable& table, int len, const std::vector<uint8_t>& keys, Maker& maker,
             const std::vector<CodeValue>& stored, int candidates, Seen* seen,
             bool keyed_bitmap = true) {
  const StoredCodes reference(table.Codes(), table.CodeCount(), len);
  for (int i = 0; i < candidates; ++i) {
    const CodeValue candidate = maker.Candidate(stored);
    const bool in_keys = InKeys(keys, candidate, len);
    if (!in_keys) ++seen->other_keys;
    if (!in_keys && keyed_bitmap) {
      ASSERT_THROW(table.IsDistinctCode(candidate, len), std::logic_error) << std::hex << candidate;
      continue;
    }
    const bool by_scan = !reference.HasNear(candidate);
    if (i % 8 == 0) {
      ASSERT_EQ(table.IsDistinctCodeByScan(candidate, len), by_scan)
          << "the scan and the neighbours disagree on " << std::hex << candidate;
    }
    const bool by_index = table.IsDistinctCode(candidate, len);
    if (!in_keys) {
      if (!by_index) {
        ASSERT_FALSE(by_scan) << "near nothing: " << std::hex << candidate;
      }
      continue;
    }
    ASSERT_EQ(by_index, by_scan) << "length " << len << " candidate " << std::hex << candidate;
    ++(by_scan ? seen->distinct_in_keys : seen->near_in_keys);
  }
}

TEST(KeyedBitmapIndexTest, AgreesWithTheScanForEveryKeyedLengthAndKeyMix) {
  const std::vector<Mix> mixes = {
      {"one key", {5}},
      {"keys one bit apart", {0x15, 0x17, 0x55}},  // 0x55 is 0x15 again
      {"all bits set and none", {0x00, 0x7F, 0x80}},
      {"many keys", {1, 2, 3, 4, 8, 16, 32, 64, 100, 127, 77, 90}},
  };
  for (int len = 8; len <= 12; ++len) {
    for (const Mix& mix : mixes) {
      SCOPED_TRACE(std::to_string(len) + " digits, " + mix.name);
      KeyList keys;
      for (uint8_t key : mix.keys) keys.KeyTable[keys.KeyCount++] = key;
      if (KeyedBitmapBytes(len, keys.KeyTable, keys.KeyCount) > kLargestTestedBitmap) continue;
      Maker maker(len, mix.keys, 500u + static_cast<uint64_t>(len));
      std::vector<CodeValue> stored;
      CodeTable table;
      table.SetCapacity(65536);
      table.Append(0);  // the sentinel
      stored.push_back(0);
      for (int i = 0; i < 300; ++i) {  // database PINs, before the index
        stored.push_back(maker.Stored());
        table.Append(stored.back());
      }
      table.UseIndex(MakeKeyedBitmapIndex(len, keys.KeyTable, keys.KeyCount));
      for (int i = 0; i < 1500; ++i) {  // the code list file
        table.Spare()[i] = maker.Stored();
        stored.push_back(table.Spare()[i]);
      }
      table.CommitSpare(1500);
      for (int i = 0; i < 1500; ++i) {  // accepted codes
        stored.push_back(maker.Stored());
        table.Append(stored.back());
      }
      table.SetCapacity(table.Capacity() * 2);  // the storage moves
      Seen seen;
      Compare(table, len, mix.keys, maker, stored, 6000, &seen);
      // Both answers in numbers, and some candidates of other keys refused.
      EXPECT_GT(seen.near_in_keys, 500);
      EXPECT_GT(seen.distinct_in_keys, 500);
      EXPECT_GT(seen.other_keys, 100);
    }
  }
}

// One stored code and every code one and two digits from it, under a key
// list of its own key and the seven keys one bit away: each neighbour is
// found in whichever key's region it falls, nothing two digits away is.
TEST(KeyedBitmapIndexTest, FindsEveryNeighbourAcrossKeysAndNothingTwoDigitsAway) {
  for (int len : {8, 9, 11}) {
    SCOPED_TRACE(len);
    ReproducibleRandom random(nullptr, 31);
    const uint8_t own_key = 0x4B;
    const CodeValue stored = GeneratorsByLength(len)(random, own_key);
    KeyList keys;
    keys.KeyTable[keys.KeyCount++] = own_key;
    for (int p = 0; p < 7; ++p)
      keys.KeyTable[keys.KeyCount++] = static_cast<uint8_t>(own_key ^ (1 << p));
    CodeTable table;
    table.SetCapacity(16);
    table.Append(stored);
    table.UseIndex(MakeKeyedBitmapIndex(len, keys.KeyTable, keys.KeyCount));
    for (int g = 0; g < len; ++g) {
      const unsigned own = static_cast<unsigned>((stored >> (4 * g)) & 0xF);
      for (unsigned d = 0; d < 10; ++d) {
        const CodeValue one = Put(stored, g, d);
        ASSERT_FALSE(table.IsDistinctCode(one, len)) << g << " " << d;
        if (d == own) continue;
        for (int h = g + 1; h < len; ++h) {
          const unsigned own_h = static_cast<unsigned>((stored >> (4 * h)) & 0xF);
          const CodeValue two =
              Put(one, h, (own_h + 1 + d) % 10 == own_h ? (own_h + 2) % 10 : (own_h + 1 + d) % 10);
          // Two keyed digits moved to their other sets: a key two bits away,
          // which the list does not name.
          bool listed = false;
          for (int k = 0; k < keys.KeyCount; ++k) {
            listed = listed || CarriedKey(keys.KeyTable[k]) == KeyCarriedBy(two, len);
          }
          if (!listed) {
            ASSERT_THROW(table.IsDistinctCode(two, len), std::logic_error) << g << "," << h;
            continue;
          }
          ASSERT_TRUE(table.IsDistinctCode(two, len)) << g << "," << h;
        }
      }
    }
  }
}

TEST(KeyedBitmapIndexTest, HoldsOneRegionPerKeyAsCodesCarryIt) {
  const uint8_t one[] = {9};
  const uint8_t two[] = {9, 10};
  // The two keys' regions at 10 digits: 2 * 781250 * 100 bits, in whole
  // 64-bit words.
  EXPECT_EQ(KeyedBitmapBytes(10, two, 2), 19531256u);
  EXPECT_EQ(MakeKeyedBitmapIndex(10, two, 2)->MemoryBytes(), 19531256u);
  // A key and the same key with bit 7 set, or named twice, share one region.
  const uint8_t twins[] = {9, 9 | 0x80, 9};
  EXPECT_EQ(KeyedBitmapBytes(10, twins, 3), KeyedBitmapBytes(10, one, 1));
  EXPECT_EQ(MakeKeyedBitmapIndex(10, twins, 3)->MemoryBytes(),
            MakeKeyedBitmapIndex(10, one, 1)->MemoryBytes());
  EXPECT_EQ(KeyedBitmapBytes(12, one, 1), 976562504u);
}

// Lengths 13 and 14 (and 12 with several keys) get the part-pairs index at
// the assumed memory of a run; chosen for a run's key list they must agree
// with the scan as well.
TEST(KeyedBitmapIndexTest, KeyedRunsBeyondTheBudgetStillAgreeWithTheScan) {
  for (int len : {12, 13, 14}) {
    SCOPED_TRACE(len);
    const std::vector<uint8_t> list = {3, 6, 7};
    KeyList keys;
    for (uint8_t key : list) keys.KeyTable[keys.KeyCount++] = key;
    Maker maker(len, list, 7u + static_cast<uint64_t>(len));
    std::vector<CodeValue> stored(1, 0);
    CodeTable table;
    table.SetCapacity(65536);
    table.Append(0);
    table.UseIndex(ChooseDistanceIndex(IndexNeeds::ForKeys(len, keys, kNoMemoryCeiling)));
    for (int i = 0; i < 3000; ++i) {
      stored.push_back(maker.Stored());
      table.Append(stored.back());
    }
    Seen seen;
    Compare(table, len, list, maker, stored, 3000, &seen, /*keyed_bitmap=*/false);
    EXPECT_GT(seen.near_in_keys, 300);
    EXPECT_GT(seen.distinct_in_keys, 300);
  }
}

}  // namespace
}  // namespace codepregen
