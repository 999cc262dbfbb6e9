// Every index must answer the distance test exactly as the plain scan over
// the table does, for every length it serves and however the table was
// filled; and the choice between them follows the run's memory.
#include "generation/index/distance_index.h"

#include <gtest/gtest.h>

#include <cctype>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "generation/code_generators.h"
#include "generation/code_table.h"
#include "generation/index/block_hash_index.h"
#include "generation/index/choose_distance_index.h"
#include "generation/index/keyed_bitmap_index.h"
#include "generation/index/part_pairs_index.h"
#include "generation/index/whole_space_bitmap_index.h"
#include "generation/key_list.h"
#include "generation/keyed_digit_sets.h"
#include "generation/random_source.h"
#include "platform/failure.h"
#include "tests/stored_codes.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace codepregen {
namespace {

class CodeMaker {
 public:
  CodeMaker(int code_len, uint64_t seed) : len_(code_len), rng_(seed) {}

  int Position() { return static_cast<int>(rng_() % static_cast<uint64_t>(len_)); }
  unsigned Digit() { return static_cast<unsigned>(rng_() % 10); }
  unsigned Letter() { return static_cast<unsigned>(10 + rng_() % 6); }
  bool OneIn(unsigned n) { return rng_() % n == 0; }

  static CodeValue Put(CodeValue code, int position, unsigned group) {
    return (code & ~(CodeValue{0xF} << (4 * position))) | (CodeValue{group} << (4 * position));
  }

  CodeValue Decimal() {
    CodeValue code = 0;
    for (int i = 0; i < len_; ++i) code = Put(code, i, Digit());
    return code;
  }
  // Codes near one of a few bases: the look-ups then meet codes that agree
  // with the candidate outside one block but are not near it, and buckets
  // with several entries of the same key.
  CodeValue Clustered() {
    static constexpr int kBases = 4;
    if (bases_.empty()) {
      for (int i = 0; i < kBases; ++i) bases_.push_back(Decimal());
    }
    CodeValue code = bases_[rng_() % kBases];
    for (int changes = static_cast<int>(rng_() % 4); changes > 0; --changes) {
      code = Put(code, Position(), Digit());
    }
    return code;
  }
  // One or two letter groups, as PINs read from the database may hold.
  CodeValue WithLetters(CodeValue code) {
    code = Put(code, Position(), Letter());
    if (OneIn(3)) code = Put(code, Position(), Letter());
    return code;
  }
  // A code as stored by some source of the table.
  CodeValue Stored() {
    switch (rng_() % 6) {
      case 0:
        return WithLetters(Decimal());
      case 1:
        return WithLetters(Clustered());
      case 2:
        return Decimal();
      default:
        return Clustered();
    }
  }
  // A decimal candidate that is, by construction, often at distance 0, 1 or
  // 2 from a stored code (letters replaced by digits count as changes).
  CodeValue Candidate(const std::vector<CodeValue>& stored) {
    switch (rng_() % 5) {
      case 0:
        return Decimal();
      case 1: {  // at most one digit that is not zero: the sentinel's answer
        return OneIn(4) ? 0 : Put(0, Position(), Digit());
      }
      default: {
        CodeValue code = stored[rng_() % stored.size()];
        for (int i = 0; i < len_; ++i) {
          if (((code >> (4 * i)) & 0xF) > 9) code = Put(code, i, Digit());
        }
        for (int changes = static_cast<int>(rng_() % 3); changes > 0; --changes) {
          code = Put(code, Position(), Digit());
        }
        return code;
      }
    }
  }

 private:
  int len_;
  std::mt19937_64 rng_;
  std::vector<CodeValue> bases_;
};

// Every index that answers for candidates of any key, with the lengths it
// serves. The keyed bitmap does so when it holds all keys, which fits for
// 8 and 9 digits; the part-pairs index is shaped by no key list here (the
// key lists' shapes have a test of their own below).
struct IndexKind {
  const char* name;
  int shortest;
  int longest;
  std::unique_ptr<DistanceIndex> (*make)(int len);
  // Whether Reserve sizes the index for all codes to come (the bitmaps'
  // size is fixed from the start).
  bool reserve_sizes_it;
};

std::unique_ptr<DistanceIndex> KeyedBitmapOfAllKeys(int len) {
  uint8_t keys[kCarriedKeys];
  for (int k = 0; k < kCarriedKeys; ++k) keys[k] = static_cast<uint8_t>(k);
  return MakeKeyedBitmapIndex(len, keys, kCarriedKeys);
}
std::unique_ptr<DistanceIndex> PartPairsWithoutKeys(int len) {
  return MakePartPairsIndex(len, nullptr, 0);
}
std::unique_ptr<DistanceIndex> WholeSpaceBitmap(int len) { return MakeWholeSpaceBitmapIndex(len); }
std::unique_ptr<DistanceIndex> BlockHash(int len) { return MakeBlockHashIndex(len); }

const IndexKind kIndexKinds[] = {
    {"whole-space bitmap", kMinCodeLen, 9, WholeSpaceBitmap, true},
    {"keyed bitmap of all keys", kFirstKeyedLength, 9, KeyedBitmapOfAllKeys, true},
    {"part-pairs index", kMinCodeLen, kMaxCodeLen, PartPairsWithoutKeys, false},
    {"block hash index", kMinCodeLen, kMaxCodeLen, BlockHash, true},
};

// The kinds that serve |len|.
std::vector<const IndexKind*> KindsFor(int len) {
  std::vector<const IndexKind*> kinds;
  for (const IndexKind& kind : kIndexKinds) {
    if (len >= kind.shortest && len <= kind.longest) kinds.push_back(&kind);
  }
  return kinds;
}

struct Agreement {
  int near = 0;
  int distinct = 0;
};

// Every candidate answered by the index and by the stored codes' neighbours,
// every eighth also by the scan over the table; all must agree.
Agreement Compare(const CodeTable& table, int len, CodeMaker& maker,
                  const std::vector<CodeValue>& stored, int candidates) {
  const StoredCodes reference(table.Codes(), table.CodeCount(), len);
  Agreement seen;
  for (int i = 0; i < candidates; ++i) {
    CodeValue candidate = maker.Candidate(stored);
    const bool distinct = !reference.HasNear(candidate);
    if (i % 8 == 0 && table.IsDistinctCodeByScan(candidate, len) != distinct) {
      ADD_FAILURE() << "length " << len << " candidate " << std::hex << candidate
                    << ": the scan and the neighbours disagree";
      return seen;
    }
    bool by_index = table.IsDistinctCode(candidate, len);
    if (by_index != distinct) {
      ADD_FAILURE() << "length " << len << " candidate " << std::hex << candidate << ": index says "
                    << (by_index ? "distinct" : "near") << ", scan says "
                    << (distinct ? "distinct" : "near");
      return seen;
    }
    ++(distinct ? seen.distinct : seen.near);
  }
  return seen;
}

// The same over the codes of a vector, for an index used on its own.
bool NearByReference(const std::vector<CodeValue>& codes, const StoredCodes& reference,
                     CodeValue candidate, int len, int i) {
  const bool near = reference.HasNear(candidate);
  if (i % 8 == 0) {
    bool by_scan = false;
    for (CodeValue code : codes) by_scan = by_scan || DifferingDigits(code, candidate, len, 2) < 2;
    EXPECT_EQ(by_scan, near) << "the scan and the neighbours disagree on " << std::hex << candidate;
  }
  return near;
}

// Fills a table the way a run does: database PINs before the index exists,
// the sentinel, the code list file's records through the spare slots,
// accepted codes one by one with the table growing under the index.
TEST(DistanceIndexTest, AgreesWithTheScanForEveryLengthAndEveryWayOfFilling) {
  for (int len = kMinCodeLen; len <= kMaxCodeLen; ++len) {
    for (const IndexKind* kind : KindsFor(len)) {
      SCOPED_TRACE(testing::Message() << len << " digits, " << kind->name);
      CodeMaker maker(static_cast<uint64_t>(len), 1000u + static_cast<uint64_t>(len));
      // Few codes for short lengths, or every candidate would be near one.
      const int per_phase = len <= 6 ? 150 : 1500;
      std::vector<CodeValue> stored;
      CodeTable table;
      table.SetCapacity(65536);

      if (maker.OneIn(2)) table.Append(0);  // the sentinel, or PINs before it
      for (int i = 0; i < per_phase; ++i) {
        CodeValue pin = maker.Stored();
        table.Append(pin);
        stored.push_back(pin);
      }
      table.UseIndex(kind->make(len));

      const uint32_t records = static_cast<uint32_t>(per_phase);
      for (uint32_t i = 0; i < records; ++i) {
        table.Spare()[i] = maker.Stored();
        stored.push_back(table.Spare()[i]);
      }
      table.CommitSpare(records);
      Agreement after_load = Compare(table, len, maker, stored, 2000);

      for (int i = 0; i < 3 * per_phase; ++i) {
        if (table.CodeCount() == table.Capacity()) table.SetCapacity(table.Capacity() * 2);
        CodeValue code = maker.Stored();
        table.Append(code);
        stored.push_back(code);
      }
      table.SetCapacity(table.Capacity() * 2);  // the storage moves
      Agreement at_end = Compare(table, len, maker, stored, 4000);

      // Without both answers in numbers the comparison would prove little.
      EXPECT_GT(after_load.near, 200);
      EXPECT_GT(after_load.distinct, 200);
      EXPECT_GT(at_end.near, 400);
      EXPECT_GT(at_end.distinct, 400);
    }
  }
}

// Every index, codes coming one by one into storage that moves as it grows.
TEST(DistanceIndexTest, EveryIndexAgreesWithTheScanThroughGrowth) {
  for (int len : {5, 7, 8, 9, 10, 14}) {
    for (const IndexKind* kind : KindsFor(len)) {
      SCOPED_TRACE(testing::Message() << len << " digits, " << kind->name);
      CodeMaker maker(static_cast<uint64_t>(len), 77u + static_cast<uint64_t>(len));
      const int count = len == 5 ? 300 : 5000;
      std::vector<CodeValue> codes(1, 0);
      std::unique_ptr<DistanceIndex> index = kind->make(len);
      index->Add(codes.data(), 0);
      for (int i = 1; i < count; ++i) {
        codes.push_back(maker.Stored());  // may move the storage
        index->Add(codes.data(), static_cast<uint32_t>(i));
      }
      const StoredCodes reference(codes.data(), codes.size(), len);
      int near = 0;
      for (int i = 0; i < 5000; ++i) {
        CodeValue candidate = maker.Candidate(codes);
        const bool by_reference = NearByReference(codes, reference, candidate, len, i);
        ASSERT_EQ(index->HasNear(codes.data(), candidate), by_reference) << std::hex << candidate;
        near += by_reference;
      }
      EXPECT_GT(near, 500);
      EXPECT_LT(near, 4500);
    }
  }
}

// Past 2^16 codes the hash index's slot numbers need more bits and its
// entries are built anew with fewer hash bits; codes on both sides of that
// must still be found.
TEST(DistanceIndexTest, AgreesWithTheScanPastTwoToTheSixteenCodes) {
  const int len = 12;
  for (const IndexKind* kind : KindsFor(len)) {
    SCOPED_TRACE(kind->name);
    CodeMaker maker(len, 99);
    std::vector<CodeValue> stored;
    CodeTable table;
    table.SetCapacity(65536);
    table.Append(0);
    table.UseIndex(kind->make(len));
    while (table.CodeCount() < 70000) {
      if (table.CodeCount() == table.Capacity()) table.SetCapacity(table.Capacity() * 2);
      CodeValue code = maker.Stored();
      table.Append(code);
      stored.push_back(code);
    }
    Agreement seen = Compare(table, len, maker, stored, 3000);
    EXPECT_GT(seen.near, 300);
    EXPECT_GT(seen.distinct, 300);
  }
}

// Hundreds of thousands of codes at once (a large code list file, or the
// rebuild of a full table): the hash index groups them by stretch of its
// table rather than taking them in their order. Clustered codes put many entries on
// the same buckets and run them over into the next ones, across stretches
// too; the part-pairs index merges such a load in slices. A scan of that
// many codes per candidate is slow, so the reference is the stored codes'
// neighbours alone, and every decimal code of the load must be found near
// itself (a code a slice dropped would be found by few random candidates).
TEST(DistanceIndexTest, AgreesWithTheNeighboursAfterALargeLoadAtOnce) {
  for (int len : {9, 10, 13}) {
    for (const IndexKind* kind : KindsFor(len)) {
      SCOPED_TRACE(testing::Message() << len << " digits, " << kind->name);
      CodeMaker maker(len, 7);
      std::vector<CodeValue> stored;
      CodeTable table;
      table.SetCapacity(300000);
      table.Append(0);
      table.UseIndex(kind->make(len));
      const uint32_t records = 270000;  // past the point where entries are grouped
      CodeValue* spare = table.Spare();
      for (uint32_t i = 0; i < records; ++i) {
        // Mostly codes all over the space; the clustered ones (each base
        // repeated hundreds of times) would otherwise make every load crawl
        // along one long run of full buckets.
        spare[i] = i % 8 == 0 ? maker.Stored() : maker.Decimal();
        stored.push_back(spare[i]);
      }
      table.CommitSpare(records);
      stored.push_back(0);
      for (const CodeValue code : stored) {
        if (FindLetterGroups(code, len).count == 0) {
          ASSERT_FALSE(table.IsDistinctCode(code, len)) << len << " digits, " << std::hex << code;
        }
      }
      const StoredCodes reference(stored.data(), stored.size(), len);
      Agreement seen;
      for (int i = 0; i < 20000; ++i) {
        const CodeValue candidate = maker.Candidate(stored);
        const bool near = reference.HasNear(candidate);
        ASSERT_EQ(!table.IsDistinctCode(candidate, len), near)
            << len << " digits, candidate " << std::hex << candidate;
        ++(near ? seen.near : seen.distinct);
      }
      EXPECT_GT(seen.near, 2000) << len;
      EXPECT_GT(seen.distinct, 2000) << len;
    }
  }
}

// A table told in advance how many codes will come one by one: an index
// that Reserve sizes does not grow while they come (its size stays what the
// reservation made), also past 2^16 codes, and every index answers as the
// scan does after each step. One case per length and index (under the
// sanitizers each takes tens of seconds).
struct LengthAndKind {
  int len;
  const IndexKind* kind;
};
std::vector<LengthAndKind> ReservedCases() {
  std::vector<LengthAndKind> cases;
  for (int len : {8, 10, 14}) {
    for (const IndexKind* kind : KindsFor(len)) cases.push_back({len, kind});
  }
  return cases;
}
std::string CaseName(int len, const char* kind_name) {
  std::string name = std::to_string(len) + "Digits_";
  for (const char* c = kind_name; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}
void PrintTo(const LengthAndKind& c, std::ostream* out) {
  *out << c.len << " digits, " << c.kind->name;
}
class ReservedIndexTest : public testing::TestWithParam<LengthAndKind> {};
INSTANTIATE_TEST_SUITE_P(DistanceIndexTest, ReservedIndexTest, testing::ValuesIn(ReservedCases()),
                         [](const testing::TestParamInfo<LengthAndKind>& info) {
                           return CaseName(info.param.len, info.param.kind->name);
                         });

TEST_P(ReservedIndexTest, TakesCodesOneByOneWithoutGrowing) {
  const int len = GetParam().len;
  const IndexKind* kind = GetParam().kind;
  CodeMaker maker(static_cast<uint64_t>(len), 5u + static_cast<uint64_t>(len));
  constexpr uint32_t kCount = 70000;
  CodeTable table;
  table.SetCapacity(kCount);
  table.UseIndex(kind->make(len));
  const size_t before = table.IndexMemoryBytes();
  table.ReserveIndex(kCount);
  const size_t reserved = table.IndexMemoryBytes();
  if (kind->make == BlockHash) {
    EXPECT_GT(reserved, before);
  }
  std::vector<CodeValue> stored;
  Agreement seen;
  while (table.CodeCount() < kCount) {
    const CodeValue code = maker.Stored();
    if (table.CodeCount() % 7000 == 6999) {
      const Agreement step = Compare(table, len, maker, stored, 100);
      seen.near += step.near;
      seen.distinct += step.distinct;
    }
    table.Append(code);
    stored.push_back(code);
  }
  if (kind->reserve_sizes_it) {
    EXPECT_EQ(table.IndexMemoryBytes(), reserved);
  }
  const Agreement last = Compare(table, len, maker, stored, 1000);
  EXPECT_GT(seen.near + last.near, 300);
  EXPECT_GT(seen.distinct + last.distinct, 300);
}

// Every decimal code one digit away from a stored code, and every code two
// digits away, in a table of a single stored code: the index must find each
// neighbour and no code beyond, at every position pair.
// The whole-space bitmap marks a code's two lowest digits a word or two at
// a time; codes whose marks cross word boundaries, and the first and last
// codes of the space, against every candidate of the space.
TEST(DistanceIndexTest, BitmapMarksMatchTheDistanceForEveryCandidate) {
  for (int len : {5, 6}) {
    const uint64_t space = len == 5 ? 100000 : 1000000;
    std::vector<uint64_t> numbers = {0, space - 1};
    // Six whose ten values of the lowest digit cross into a second word, six
    // whose ten values of the second digit (91 bits) reach a third.
    int crossing_tens = 0;
    int crossing_hundreds = 0;
    for (uint64_t n = 12345; crossing_tens < 6 || crossing_hundreds < 6; n += 37) {
      const uint64_t first_of_tens = n - n % 10;
      const uint64_t first_of_hundreds = n - (n / 10 % 10) * 10;
      if (first_of_tens % 64 > 54 && crossing_tens < 6) {
        numbers.push_back(n);
        ++crossing_tens;
      } else if (first_of_hundreds % 64 > 37 && crossing_hundreds < 6) {
        numbers.push_back(n);
        ++crossing_hundreds;
      }
    }
    for (uint64_t number : numbers) {
      CodeValue stored = 0;
      for (int g = len - 1; g >= 0; --g) {
        uint64_t power = 1;
        for (int k = 0; k < g; ++k) power *= 10;
        stored = (stored << 4) | (number / power % 10);
      }
      CodeTable table;
      table.SetCapacity(16);
      table.Append(stored);
      table.UseIndex(MakeWholeSpaceBitmapIndex(len));
      for (uint64_t candidate_number = 0; candidate_number < space; ++candidate_number) {
        CodeValue candidate = 0;
        uint64_t rest = candidate_number;
        for (int g = 0; g < len; ++g) {
          candidate |= CodeValue{rest % 10} << (4 * g);
          rest /= 10;
        }
        const bool near = DifferingDigits(stored, candidate, len, 2) < 2;
        ASSERT_EQ(!table.IsDistinctCode(candidate, len), near)
            << len << " digits, stored " << number << ", candidate " << candidate_number;
      }
    }
  }
}

TEST(DistanceIndexTest, FindsEveryNeighbourAndNothingTwoDigitsAway) {
  for (int len : {5, 9, 10, 13, 14}) {
    for (const IndexKind* kind : KindsFor(len)) {
      SCOPED_TRACE(testing::Message() << len << " digits, " << kind->name);
      CodeMaker maker(static_cast<uint64_t>(len), 5u);
      CodeValue stored = maker.Decimal();
      CodeTable table;
      table.SetCapacity(16);
      table.Append(stored);
      table.UseIndex(kind->make(len));
      for (int p = 0; p < len; ++p) {
        unsigned own = static_cast<unsigned>((stored >> (4 * p)) & 0xF);
        unsigned other_p = (own + 1 + static_cast<unsigned>(p) % 9) % 10;
        EXPECT_FALSE(table.IsDistinctCode(CodeMaker::Put(stored, p, other_p), len)) << p;
        for (int q = p + 1; q < len; ++q) {
          unsigned own_q = static_cast<unsigned>((stored >> (4 * q)) & 0xF);
          CodeValue two = CodeMaker::Put(CodeMaker::Put(stored, p, other_p), q, (own_q + 3) % 10);
          EXPECT_TRUE(table.IsDistinctCode(two, len)) << p << "," << q;
        }
      }
    }
  }
}

// The indexes whose memory follows the codes: shaped by the run's key list,
// new codes waiting in a recent part until they are merged into a sorted
// part.
struct GrowingIndex {
  const char* name;
  int shortest;
  std::unique_ptr<DistanceIndex> (*make)(int len, const uint8_t* keys, int key_count,
                                         uint32_t first_merge_after, MemoryBudget* budget);
};
const GrowingIndex kGrowingIndexes[] = {
    {"part-pairs index", kMinCodeLen, MakePartPairsIndex},
};

// Each growing index for every length it serves and key lists that shape
// it differently (one key; the demo's thirteen, whose keys agree on three
// bits; keys that share no bit; none), against the plain scan. The stored
// codes mix the run's own (generated under the listed keys and keys one bit
// away), PINs with letters, clustered codes and the sentinel; they come one
// by one (the table growing and moving under the index), in small and large
// batches and after a reservation, with merges of the recent part every few
// hundred codes. One case per index and length.
struct GrowingCase {
  const GrowingIndex* kind;
  int len;
};
std::vector<GrowingCase> GrowingCases() {
  std::vector<GrowingCase> cases;
  for (const GrowingIndex& kind : kGrowingIndexes) {
    for (int len = std::max(kind.shortest, 8); len <= kMaxCodeLen; ++len)
      cases.push_back({&kind, len});
  }
  return cases;
}
void PrintTo(const GrowingCase& c, std::ostream* out) {
  *out << c.len << " digits, " << c.kind->name;
}
class GrowingIndexTest : public testing::TestWithParam<GrowingCase> {};
INSTANTIATE_TEST_SUITE_P(DistanceIndexTest, GrowingIndexTest, testing::ValuesIn(GrowingCases()),
                         [](const testing::TestParamInfo<GrowingCase>& info) {
                           return CaseName(info.param.len, info.param.kind->name);
                         });

TEST_P(GrowingIndexTest, AgreesWithTheScan) {
  struct KeyMix {
    const char* keys;
  };
  const KeyMix mixes[] = {{"5"}, {"1-5,7,64-70"}, {"0,127"}, {""}};
  const GrowingIndex& kind = *GetParam().kind;
  const int len = GetParam().len;
  for (const KeyMix& mix : mixes) {
    SCOPED_TRACE(testing::Message()
                 << kind.name << ", " << len << " digits, keys '" << mix.keys << "'");
    const KeyList keys = *mix.keys ? ParseGenKeys(mix.keys) : KeyList{};
    const uint64_t seed = static_cast<uint64_t>(len) * 31u + static_cast<uint64_t>(keys.KeyCount);
    CodeMaker maker(len, seed);
    ReproducibleRandom random(nullptr, static_cast<uint32_t>(seed));
    const CodeGenerator generate = GeneratorsByLength(len);
    std::mt19937_64 rng(seed);
    auto run_code = [&]() -> CodeValue {
      uint8_t key = keys.KeyCount > 0 ? keys.KeyTable[rng() % static_cast<uint64_t>(keys.KeyCount)]
                                      : static_cast<uint8_t>(rng() % 128);
      if (rng() % 4 == 0) key = static_cast<uint8_t>(key ^ (1u << (rng() % 7)));
      return generate(random, key);
    };
    auto stored_code = [&]() { return rng() % 2 ? run_code() : maker.Stored(); };

    std::unique_ptr<DistanceIndex> index =
        kind.make(len, keys.KeyTable, keys.KeyCount, 300, nullptr);
    std::vector<CodeValue> codes;
    auto compare = [&](int candidates, Agreement* seen) {
      const StoredCodes reference(codes.data(), codes.size(), len);
      for (int i = 0; i < candidates; ++i) {
        const CodeValue candidate = rng() % 3 == 0 ? run_code() : maker.Candidate(codes);
        const bool by_reference = NearByReference(codes, reference, candidate, len, i);
        ASSERT_EQ(index->HasNear(codes.data(), candidate), by_reference) << std::hex << candidate;
        ++(by_reference ? seen->near : seen->distinct);
      }
    };
    auto add_one_by_one = [&](int count) {
      for (int i = 0; i < count; ++i) {
        codes.push_back(stored_code());  // the storage moves now and then
        index->Add(codes.data(), static_cast<uint32_t>(codes.size() - 1));
      }
    };
    auto add_batch = [&](uint32_t count) {
      const uint32_t first = static_cast<uint32_t>(codes.size());
      for (uint32_t i = 0; i < count; ++i) codes.push_back(stored_code());
      index->AddRange(codes.data(), first, count);
    };

    Agreement seen;
    codes.push_back(0);  // the sentinel
    index->Add(codes.data(), 0);
    add_one_by_one(500);
    compare(300, &seen);
    add_batch(100);   // fits the recent part
    add_batch(2000);  // straight into the sorted part
    compare(300, &seen);
    index->Reserve(codes.data(), codes.size() + 3000);
    add_one_by_one(3000);
    compare(600, &seen);
    add_batch(40);
    add_one_by_one(700);
    compare(600, &seen);
    if (HasFatalFailure()) return;
    EXPECT_GT(seen.near, 300);
    EXPECT_GT(seen.distinct, 300);
  }
}

// Candidates asked for ahead, as the run asks (each Prefetch eight
// candidates before its test, PrefetchMatches four before), while codes
// are added between the tests, some of them near the candidates in flight
// and some causing merges: whatever an index keeps of a candidate between
// the steps, the answer is the one for the codes stored at the test.
TEST(DistanceIndexTest, GrowingIndexesAnswerAlikeWhenAskedAhead) {
  constexpr int kAhead = 8;
  for (const GrowingIndex& kind : kGrowingIndexes) {
    for (int len : {10, 14}) {
      SCOPED_TRACE(testing::Message() << kind.name << ", " << len << " digits");
      CodeMaker maker(len, 31337u + static_cast<uint64_t>(len));
      std::mt19937_64 rng(static_cast<uint64_t>(len));
      const KeyList keys = ParseGenKeys("5");
      std::unique_ptr<DistanceIndex> index =
          kind.make(len, keys.KeyTable, keys.KeyCount, 200, nullptr);
      std::vector<CodeValue> codes(1, 0);
      index->Add(codes.data(), 0);
      for (int i = 0; i < 2000; ++i) {
        codes.push_back(maker.Stored());
        index->Add(codes.data(), static_cast<uint32_t>(codes.size() - 1));
      }
      StoredCodes reference(codes.data(), codes.size(), len);
      std::vector<CodeValue> candidates;
      for (int i = 0; i < 20000 + kAhead; ++i) candidates.push_back(maker.Candidate(codes));
      for (int i = 0; i < kAhead; ++i) index->Prefetch(candidates[static_cast<size_t>(i)]);
      Agreement seen;
      for (size_t i = 0; i + kAhead < candidates.size(); ++i) {
        index->Prefetch(candidates[i + kAhead]);
        index->PrefetchMatches(codes.data(), candidates[i + kAhead / 2]);
        // A code near a candidate still in flight, or one anywhere.
        const int added = static_cast<int>(rng() % 3);
        for (int a = 0; a < added; ++a) {
          CodeValue code = rng() % 2 ? candidates[i + 1 + rng() % (kAhead - 1)] : maker.Decimal();
          code = CodeMaker::Put(code, maker.Position(), maker.Digit());
          codes.push_back(code);
          index->Add(codes.data(), static_cast<uint32_t>(codes.size() - 1));
          reference.Add(code);
        }
        const bool near = reference.HasNear(candidates[i]);
        ASSERT_EQ(index->HasNear(codes.data(), candidates[i]), near)
            << "candidate " << i << ": " << std::hex << candidates[i];
        ++(near ? seen.near : seen.distinct);
      }
      EXPECT_GT(seen.near, 2000);
      EXPECT_GT(seen.distinct, 2000);
    }
  }
}

// Every stored code of decimal digits is within no digit of itself: the
// index that holds it must say so. (A code with letters is near no
// candidate of digits but where the letter differs.)
void ExpectEveryDecimalCodeFound(const DistanceIndex& index, const std::vector<CodeValue>& codes,
                                 int len) {
  for (CodeValue code : codes) {
    if (FindLetterGroups(code, len).count == 0) {
      ASSERT_TRUE(index.HasNear(nullptr, code)) << std::hex << code;
    }
  }
}

// A whole list taken in from two readings (counted, then placed) on top of
// codes already merged and codes still in the recent part, letters among
// them: the index answers as the stored codes' neighbours do, and goes on
// taking codes one by one afterwards. A second reading that differs from
// the first (in its codes or its count) is refused and leaves the index as
// it was.
TEST(DistanceIndexTest, PartPairsIndexBuiltFromTwoReadingsAgreesWithTheNeighbours) {
  for (int len : {8, 11, 14}) {
    SCOPED_TRACE(testing::Message() << len << " digits");
    CodeMaker maker(len, 4242u + static_cast<uint64_t>(len));
    const KeyList keys = ParseGenKeys("5");
    std::unique_ptr<DistanceIndex> index =
        MakePartPairsIndex(len, keys.KeyTable, keys.KeyCount, 500);
    std::vector<CodeValue> before;
    for (int i = 0; i < 3000; ++i) before.push_back(i % 4 == 0 ? maker.Stored() : maker.Decimal());
    for (uint32_t slot = 0; slot < before.size(); ++slot) index->Add(before.data(), slot);

    std::vector<CodeValue> list;
    for (int i = 0; i < 40000; ++i) list.push_back(i % 8 == 0 ? maker.Stored() : maker.Decimal());
    // Stretches of uneven sizes, as parts of a file are.
    auto reading = [&list](size_t cut, int* readings) {
      return [&list, cut, readings](const CodeStretchTaker& take) {
        ++*readings;
        take(list.data(), cut);
        take(list.data() + cut, list.size() - cut);
      };
    };

    std::vector<CodeValue> stored = before;
    const StoredCodes reference_before(stored.data(), stored.size(), len);
    auto agrees_with = [&](const StoredCodes& reference, const std::vector<CodeValue>& codes,
                           int candidates) {
      for (int i = 0; i < candidates; ++i) {
        const CodeValue candidate = maker.Candidate(codes);
        if (index->HasNear(nullptr, candidate) != reference.HasNear(candidate)) {
          ADD_FAILURE() << "candidate " << std::hex << candidate;
          return;
        }
      }
    };

    // A second reading with one code changed, or one code short.
    int readings = 0;
    EXPECT_THROW(index->AddRereadable(list.size(),
                                      [&](const CodeStretchTaker& take) {
                                        ++readings;
                                        std::vector<CodeValue> changed = list;
                                        if (readings == 2)
                                          changed[list.size() / 2] = maker.Decimal();
                                        take(changed.data(), changed.size());
                                      }),
                 std::logic_error);
    EXPECT_EQ(readings, 2);
    EXPECT_THROW(
        index->AddRereadable(
            list.size(), [&](const CodeStretchTaker& take) { take(list.data(), list.size() - 1); }),
        std::logic_error);
    agrees_with(reference_before, stored, 5000);

    readings = 0;
    index->AddRereadable(list.size(), reading(12345, &readings));
    EXPECT_EQ(readings, 2);
    stored.insert(stored.end(), list.begin(), list.end());
    std::vector<CodeValue> after;
    for (int i = 0; i < 2000; ++i) after.push_back(maker.Decimal());
    for (uint32_t slot = 0; slot < after.size(); ++slot) index->Add(after.data(), slot);
    stored.insert(stored.end(), after.begin(), after.end());
    const StoredCodes reference(stored.data(), stored.size(), len);
    ASSERT_NO_FATAL_FAILURE(ExpectEveryDecimalCodeFound(*index, stored, len));
    agrees_with(reference, stored, 20000);
  }
}

// The index a run gets where no keyed bitmap fits (14 digits, or many
// keys), which files no stored code that no candidate of the run's keys can
// be near. The stored codes are those a run's table holds: issued PINs of
// every key (most of them far from the run's), codes one digit from a
// candidate across a keyed digit (of a key one bit away), the run's own,
// PINs with a letter at a keyed digit or elsewhere, codes two digits away,
// the sentinel; they come one by one, merged in batches, and as a whole
// list filed from two readings. Every candidate of the run's keys is
// answered as the stored codes' neighbours say. A code of any key, as
// others' appended records are asked before they are compared with the
// pending codes, is found near whenever a stored code of the run's keys is
// near it, and never when no stored code is.
TEST(DistanceIndexTest, RunPartPairsIndexAgreesWithTheScanForTheRunsCandidates) {
  const struct Case {
    int len;
    const char* keys;
  } cases[] = {{8, "5"}, {10, "0,127"}, {12, "1-5,7,64-70"}, {14, "5"}, {14, "0,127"}};
  for (const Case& c : cases) {
    const int len = c.len;
    SCOPED_TRACE(testing::Message() << len << " digits, keys '" << c.keys << "'");
    const KeyList keys = ParseGenKeys(c.keys);
    const uint32_t seed = 900u + static_cast<uint32_t>(len) + static_cast<uint32_t>(keys.KeyCount);
    CodeMaker maker(len, seed);
    ReproducibleRandom random(nullptr, seed);
    const CodeGenerator generate = GeneratorsByLength(len);
    std::mt19937_64 rng(seed);
    auto run_candidate = [&]() {
      return generate(random, keys.KeyTable[rng() % static_cast<uint64_t>(keys.KeyCount)]);
    };
    // The code with keyed digit p moved to the other set of its position.
    auto other_set = [&](CodeValue code, int p) {
      const int g = KeyedGroup(len, p);
      const int set = PlaceOfDigit(p, Group(code, g)).set;
      const char digit = kKeyedDigitSets[p][1 - set][rng() % kDigitsPerSet];
      return CodeMaker::Put(code, g, static_cast<unsigned>(digit) & 0xF);
    };
    auto keyed_position = [&]() { return static_cast<int>(rng() % kKeyedPositions); };
    // A digit that carries no key: the leading one or a trailing one.
    auto free_group = [&]() {
      const int trailing = TrailingDigits(len);
      const int pick = static_cast<int>(rng() % static_cast<uint64_t>(trailing + 1));
      return pick == trailing ? len - 1 : pick;
    };
    std::vector<CodeValue> pool;
    for (int i = 0; i < 3000; ++i) pool.push_back(run_candidate());
    auto stored_code = [&]() -> CodeValue {
      const CodeValue base = pool[rng() % pool.size()];
      switch (rng() % 9) {
        case 0:
          return maker.Decimal();
        case 1:
          return maker.Stored();
        case 2:
          return other_set(base, keyed_position());
        case 3:
          return CodeMaker::Put(base, KeyedGroup(len, keyed_position()), maker.Letter());
        case 4:
          return CodeMaker::Put(base, free_group(), maker.Letter());
        case 5: {
          const int p = keyed_position();
          return other_set(other_set(base, p), (p + 1 + static_cast<int>(rng() % 6)) % 7);
        }
        case 6:
          return CodeMaker::Put(other_set(base, keyed_position()),
                                KeyedGroup(len, keyed_position()), maker.Letter());
        case 7:
          return CodeMaker::Put(base, maker.Position(), maker.Digit());
        default:
          return base;
      }
    };
    auto run_candidate_to_ask = [&]() -> CodeValue {
      switch (rng() % 3) {
        case 0:
          return run_candidate();
        case 1:
          return pool[rng() % pool.size()];
        default:
          return CodeMaker::Put(pool[rng() % pool.size()], free_group(), maker.Digit());
      }
    };
    auto carries_run_key = [&](CodeValue code) {
      const int key = KeyCarriedBy(code, len);
      for (int i = 0; i < keys.KeyCount; ++i) {
        if (CarriedKey(keys.KeyTable[i]) == key) return true;
      }
      return false;
    };

    std::unique_ptr<DistanceIndex> index =
        MakeRunPartPairsIndex(len, keys.KeyTable, keys.KeyCount, 300);
    std::vector<CodeValue> codes(1, 0);  // the sentinel
    index->Add(codes.data(), 0);
    Agreement seen;
    Agreement any_key;
    auto compare = [&](int candidates) {
      const StoredCodes reference(codes.data(), codes.size(), len);
      std::vector<CodeValue> of_run_keys;
      for (CodeValue code : codes) {
        if (FindLetterGroups(code, len).count == 0 && carries_run_key(code)) {
          of_run_keys.push_back(code);
        }
      }
      const StoredCodes run_reference(of_run_keys.data(), of_run_keys.size(), len);
      for (int i = 0; i < candidates; ++i) {
        const CodeValue candidate = run_candidate_to_ask();
        ASSERT_TRUE(carries_run_key(candidate)) << std::hex << candidate;
        const bool near = reference.HasNear(candidate);
        ASSERT_EQ(index->HasNear(codes.data(), candidate), near) << std::hex << candidate;
        ++(near ? seen.near : seen.distinct);
        // Of any key: a candidate's neighbour, or anything near the codes.
        const CodeValue other =
            rng() % 2 ? other_set(candidate, keyed_position()) : maker.Candidate(codes);
        const bool found = index->HasNear(codes.data(), other);
        if (run_reference.HasNear(other)) {
          ASSERT_TRUE(found) << "near a code of the run's keys: " << std::hex << other;
        }
        if (found) {
          ASSERT_TRUE(reference.HasNear(other)) << "near nothing: " << std::hex << other;
        }
        ++(found ? any_key.near : any_key.distinct);
      }
    };
    auto add_one_by_one = [&](int count) {
      for (int i = 0; i < count; ++i) {
        codes.push_back(stored_code());
        index->Add(codes.data(), static_cast<uint32_t>(codes.size() - 1));
      }
    };
    auto add_batch = [&](uint32_t count) {
      const uint32_t first = static_cast<uint32_t>(codes.size());
      for (uint32_t i = 0; i < count; ++i) codes.push_back(stored_code());
      index->AddRange(codes.data(), first, count);
    };
    add_one_by_one(700);  // merged from the recent part twice
    ASSERT_NO_FATAL_FAILURE(compare(2000));
    add_batch(30000);  // a large share of all codes: filed whole
    add_batch(3000);   // merged into the filings with the recent codes
    add_batch(100);    // into the recent part
    add_one_by_one(500);
    ASSERT_NO_FATAL_FAILURE(compare(8000));
    EXPECT_GT(seen.near, 2000);
    EXPECT_GT(seen.distinct, 1000);
    EXPECT_GT(any_key.near, 2000);
    EXPECT_GT(any_key.distinct, 1000);
    // Codes passed over may be near one another: the index cannot list
    // the stored codes near others.
    std::vector<CodeValue> found;
    EXPECT_FALSE(index->FindCodesNearOthers(codes.size(), &found));
  }
}

// A merge into filings whose shards lie in more than one stretch (past
// some two million entries a filing): each stretch must get the added
// entries of its own shards, which the merge groups by shard in place.
TEST(DistanceIndexTest, PartPairsIndexMergesIntoStretchesOfSeveralShards) {
  constexpr int kLen = 14;
  CodeMaker maker(kLen, 77);
  const KeyList keys = ParseGenKeys("5");
  std::unique_ptr<DistanceIndex> index = MakePartPairsIndex(kLen, keys.KeyTable, keys.KeyCount);
  std::vector<CodeValue> stored;
  for (int i = 0; i < 3000000; ++i) stored.push_back(maker.Decimal());
  index->AddRange(stored.data(), 0, static_cast<uint32_t>(stored.size()));
  // A recent part is a small share of the merged codes: these merge
  // several times.
  std::vector<CodeValue> after;
  for (int i = 0; i < 300000; ++i) after.push_back(i % 16 == 0 ? maker.Stored() : maker.Decimal());
  for (uint32_t slot = 0; slot < after.size(); ++slot) index->Add(after.data(), slot);
  stored.insert(stored.end(), after.begin(), after.end());
  const StoredCodes reference(stored.data(), stored.size(), kLen);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryDecimalCodeFound(*index, after, kLen));
  for (int i = 0; i < 20000; ++i) {
    const CodeValue candidate = maker.Candidate(after);
    ASSERT_EQ(index->HasNear(nullptr, candidate), reference.HasNear(candidate))
        << std::hex << candidate;
  }
}

// The bulk question of a check: every code near another, found bucket by
// bucket rather than code by code. Against a comparison of every pair, on
// codes with near pairs and duplicates planted, letters, clustered codes
// (buckets of more entries than are compared pair by pair) and codes still
// in the recent part; and a limit that is passed.
TEST(DistanceIndexTest, PartPairsIndexFindsEveryCodeNearAnother) {
  for (int len : {8, 11, 14}) {
    SCOPED_TRACE(testing::Message() << len << " digits");
    CodeMaker maker(len, 2024u + static_cast<uint64_t>(len));
    std::mt19937_64 rng(static_cast<uint64_t>(len));
    const KeyList keys = ParseGenKeys("5");
    std::unique_ptr<DistanceIndex> index =
        MakePartPairsIndex(len, keys.KeyTable, keys.KeyCount, 500);
    std::vector<CodeValue> codes;
    for (int i = 0; i < 6000; ++i) {
      CodeValue code;
      switch (rng() % 8) {
        case 0:  // near an earlier code, or equal to one
          code = codes.empty() ? maker.Decimal() : codes[rng() % codes.size()];
          if (rng() % 3) code = CodeMaker::Put(code, maker.Position(), maker.Digit());
          break;
        case 1:
          code = maker.Stored();
          break;
        case 2:
          code = maker.Clustered();
          break;
        default:
          code = maker.Decimal();
      }
      codes.push_back(code);
    }
    index->AddRange(codes.data(), 0, 5000);
    for (uint32_t slot = 5000; slot < codes.size(); ++slot) index->Add(codes.data(), slot);

    std::vector<CodeValue> found;
    ASSERT_TRUE(index->FindCodesNearOthers(codes.size(), &found));
    const std::unordered_set<CodeValue> listed(found.begin(), found.end());
    std::unordered_set<CodeValue> required, allowed;
    for (size_t i = 0; i < codes.size(); ++i) {
      for (size_t j = 0; j < codes.size(); ++j) {
        if (i == j || DifferingDigits(codes[i], codes[j], len, 2) >= 2) continue;
        allowed.insert(codes[i]);
        if (FindLetterGroups(codes[i], len).count == 0 ||
            FindLetterGroups(codes[j], len).count == 0) {
          required.insert(codes[i]);
        }
      }
    }
    for (CodeValue code : required) EXPECT_TRUE(listed.count(code)) << std::hex << code;
    for (CodeValue code : listed) EXPECT_TRUE(allowed.count(code)) << std::hex << code;
    EXPECT_GT(required.size(), 500u);

    std::vector<CodeValue> too_many;
    EXPECT_FALSE(index->FindCodesNearOthers(required.size() / 2, &too_many));
  }
}

#if !defined(_WIN32)
// The address space this process holds now, in bytes.
uint64_t AddressSpaceNow() {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return uint64_t{pages} * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Whether some of |codes| from |first| to |end| is near |candidate|.
bool NearByScan(const std::vector<CodeValue>& codes, size_t first, size_t end, CodeValue candidate,
                int len) {
  for (size_t k = first; k < end; ++k) {
    if (DifferingDigits(codes[k], candidate, len, 2) < 2) return true;
  }
  return false;
}

// A growth that cannot get its memory (here under a tight address-space
// limit, in a child process) throws out of Add and leaves the index
// answering exactly for the codes before it: failures land at every point
// of a merge (the recent part's new table, any side or filing, any shard),
// and after each the index is compared with the scan, the failed code
// itself among the candidates; then the limit is eased and the same code
// added again. A batch whose AddRange fails leaves every code before it
// found and no code found that is in neither. The child reports by its exit
// status.
TEST(DistanceIndexTest, GrowingIndexesKeepTheirAnswersWhenGrowthFails) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow mappings need an unlimited address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer's shadow mappings need an unlimited address space";
#endif
#endif
  const int len = 13;
  const KeyList keys = ParseGenKeys("5");
  for (const GrowingIndex& kind : kGrowingIndexes) {
    SCOPED_TRACE(kind.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CodeMaker maker(len, 4242);
      ReproducibleRandom random(nullptr, 4242);
      const CodeGenerator generate = GeneratorsByLength(len);
      std::mt19937_64 rng(4242);
      constexpr uint32_t kCodes = 60000;
      constexpr uint32_t kBatch = 3000;
      constexpr uint32_t kBatches = 4;
      std::vector<CodeValue> codes;
      codes.reserve(kCodes + kBatches * kBatch);
      std::unique_ptr<DistanceIndex> index =
          kind.make(len, keys.KeyTable, keys.KeyCount, 500, nullptr);
      codes.push_back(0);
      index->Add(codes.data(), 0);
      int failures = 0;
      rlimit limit;
      getrlimit(RLIMIT_AS, &limit);
      for (uint32_t slot = 1; slot < kCodes; ++slot) {
        codes.push_back(rng() % 2 ? generate(random, 5) : maker.Stored());
        if (slot % 400 == 0) {
          limit.rlim_cur = AddressSpaceNow() + (16 << 10);
          if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
        }
        for (;;) {
          try {
            RefusedMemoryAsFailure([&] { index->Add(codes.data(), slot); });
            break;
          } catch (const MemoryFailure&) {
            ++failures;
          }
          for (int i = 0; i < 200; ++i) {
            // The failed code itself when it is one a run could draw: a
            // candidate is all decimal digits, and for a PIN with letters
            // an index may answer otherwise than the scan.
            const bool drawable = FindLetterGroups(codes[slot], len).count == 0;
            const CodeValue candidate = i == 0 && drawable ? codes[slot] : maker.Candidate(codes);
            if (index->HasNear(codes.data(), candidate) !=
                NearByScan(codes, 0, slot, candidate, len)) {
              _exit(11);
            }
          }
          limit.rlim_cur += 64 << 10;
          if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
        }
      }
      int batch_failures = 0;
      for (uint32_t batch = 0; batch < kBatches; ++batch) {
        const uint32_t first = static_cast<uint32_t>(codes.size());
        for (uint32_t i = 0; i < kBatch; ++i) {
          codes.push_back(rng() % 2 ? generate(random, 5) : maker.Stored());
        }
        // Copied with no limit in force (the last batch's is lifted): the
        // test itself must not need memory while a limit stands, or its own
        // allocation is what fails.
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
        const std::vector<CodeValue> batch_codes(codes.begin() + first, codes.end());
        limit.rlim_cur = AddressSpaceNow() + (16 << 10) * (batch + 1);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
        for (;;) {
          try {
            RefusedMemoryAsFailure([&] { index->AddRange(codes.data(), first, kBatch); });
            break;
          } catch (const MemoryFailure&) {
            ++batch_failures;
          }
          for (int i = 0; i < 300; ++i) {
            const CodeValue candidate =
                i % 2 ? maker.Candidate(batch_codes) : maker.Candidate(codes);
            const bool near = index->HasNear(codes.data(), candidate);
            if (NearByScan(codes, 0, first, candidate, len) && !near) _exit(14);
            if (!NearByScan(codes, 0, codes.size(), candidate, len) && near) _exit(15);
          }
          limit.rlim_cur += 256 << 10;
          if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
        }
      }
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_AS, &limit);
      for (int i = 0; i < 2000; ++i) {
        const CodeValue candidate = maker.Candidate(codes);
        if (index->HasNear(codes.data(), candidate) !=
            NearByScan(codes, 0, codes.size(), candidate, len)) {
          _exit(12);
        }
      }
      _exit(failures >= 10 && batch_failures >= 2 ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // 10: setrlimit failed; 11: wrong answer after a failed growth; 12: wrong
    // answer at the end; 13: too few growths failed to test anything; 14: a
    // code added before a failed batch not found; 15: a code found that was
    // never added.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}
#endif

// The decision table: for candidates of any key the whole-space bitmap up
// to 9 digits, beyond it the block hash index while it takes at most half of
// the memory for the codes expected, else the part-pairs index; for a run's
// keys the keyed bitmap while it takes at most a quarter of the run's
// memory, the part-pairs index beyond. Each chosen index is told by its
// type, the bitmaps also by their size.
TEST(DistanceIndexTest, TheChoiceFollowsTheCandidatesAndTheMemory) {
  const KeyList one = ParseGenKeys("5");
  const KeyList thirteen = ParseGenKeys("1-5,7,64-70");
  const KeyList none;
  enum class Kind { kWholeSpace, kKeyed, kBlockHash, kPartPairs };
  struct Case {
    int len;
    const KeyList* keys;
    uint64_t expected_codes;
    uint64_t budget;
    Kind kind;
    bool all_at_once = false;
  };
  const uint64_t GiB = uint64_t{1} << 30;
  const uint64_t ten_one = KeyedBitmapBytes(10, one.KeyTable, one.KeyCount);  // 9.77 MB
  const uint64_t hash_for_10_8 = BlockHashIndexBytes(14, 100000000);          // 2.67 GB
  const Case cases[] = {
      {5, &one, 0, 0, Kind::kWholeSpace},  // codes of 5 to 7 digits carry no key
      {7, &none, 0, 0, Kind::kWholeSpace},
      {9, &none, 0, kNoMemoryCeiling, Kind::kWholeSpace},
      {9, &none, 100000000, 0, Kind::kWholeSpace},
      {14, &none, 0, kNoMemoryCeiling, Kind::kBlockHash},
      {14, &none, 100000000, 2 * hash_for_10_8, Kind::kBlockHash},      // exactly half
      {14, &none, 100000000, 2 * hash_for_10_8 - 2, Kind::kPartPairs},  // just over half
      {10, &none, 100000000, kNoMemoryCeiling, Kind::kBlockHash},       // taken as 8 GiB
      {14, &none, 300000000, kNoMemoryCeiling, Kind::kPartPairs},
      {10, &one, 0, 4 * ten_one, Kind::kKeyed},          // exactly a quarter
      {10, &one, 0, 4 * ten_one - 1, Kind::kPartPairs},  // just over a quarter
      {10, &one, 0, 64 << 20, Kind::kKeyed},
      {11, &thirteen, 0, 8 * GiB, Kind::kKeyed},      // 1.27 GB of 8 GiB
      {11, &thirteen, 0, 4 * GiB, Kind::kPartPairs},  // over 1 GiB
      {12, &one, 0, 4 * GiB, Kind::kKeyed},           // 977 MB
      {12, &one, 0, kNoMemoryCeiling, Kind::kKeyed},  // taken as 8 GiB
      {12, &thirteen, 0, kNoMemoryCeiling, Kind::kPartPairs},
      {12, &thirteen, 0, 24 * GiB, Kind::kPartPairs},  // 12.7 GB
      {14, &one, 0, 64 * GiB, Kind::kPartPairs},       // 97.7 GB at 14 digits
      // A check of many records at once files them in the part-pairs index
      // even where the block hash index would fit; few, or one by one, as
      // before; 9 digits and fewer keep the whole-space bitmap.
      {14, &none, 10000000, kNoMemoryCeiling, Kind::kPartPairs, true},
      {10, &none, 100000000, 64 * GiB, Kind::kPartPairs, true},
      {14, &none, 9999999, kNoMemoryCeiling, Kind::kBlockHash, true},
      {14, &none, 10000000, kNoMemoryCeiling, Kind::kBlockHash, false},
      {9, &none, 100000000, kNoMemoryCeiling, Kind::kWholeSpace, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.len << " digits, " << c.keys->KeyCount << " keys, "
                                    << c.expected_codes << " codes, budget " << c.budget);
    SCOPED_TRACE(c.all_at_once ? "all at once" : "one by one");
    IndexNeeds needs = c.keys->KeyCount > 0
                           ? IndexNeeds::ForKeys(c.len, *c.keys, c.budget)
                           : IndexNeeds::AnyCandidate(c.len, c.expected_codes, c.budget);
    needs.all_at_once = c.all_at_once;
    std::unique_ptr<DistanceIndex> index = ChooseDistanceIndex(needs);
    // The bitmaps are told by their size, which the length and the keys
    // fix (a second keyed bitmap to compare types with could take a gigabyte); the
    // indexes whose memory follows the codes by their type.
    std::unique_ptr<DistanceIndex> expected;
    switch (c.kind) {
      case Kind::kWholeSpace:
        EXPECT_EQ(index->MemoryBytes(), MakeWholeSpaceBitmapIndex(c.len)->MemoryBytes());
        break;
      case Kind::kKeyed:
        EXPECT_EQ(index->MemoryBytes(),
                  KeyedBitmapBytes(c.len, c.keys->KeyTable, c.keys->KeyCount));
        break;
      case Kind::kBlockHash:
        expected = MakeBlockHashIndex(c.len);
        break;
      case Kind::kPartPairs: {
        expected = MakePartPairsIndex(c.len, c.keys->KeyTable, c.keys->KeyCount);
        // A run's passes over the codes its candidates cannot meet, and so
        // cannot list codes near others; a check's keeps every code.
        std::vector<CodeValue> found;
        EXPECT_EQ(index->FindCodesNearOthers(1, &found), c.keys->KeyCount == 0);
        break;
      }
    }
    if (expected) {
      const DistanceIndex& chosen = *index;
      const DistanceIndex& wanted = *expected;
      EXPECT_EQ(typeid(chosen), typeid(wanted));
    }
  }
}

}  // namespace
}  // namespace codepregen
