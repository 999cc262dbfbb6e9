#include "generation/index/block_hash_index.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "generation/bit_mix.h"
#include "generation/prefetch.h"
#include "platform/large_memory.h"

namespace codepregen {
namespace {

// For long codes: the digit positions are cut into blocks of two digits, or
// of three from 12 digits on. A stored code one digit away from a candidate
// agrees with it outside the block that holds the differing digit, so one
// exact look-up per block, keyed by the code with that block blanked, finds
// it. Stored codes that agree outside a block and keep two digits apart from
// each other number at most ten (blocks of two) or a hundred (of three), so
// a look-up stays short however full the table gets.
//
// Each block costs a cache miss per candidate, so fewer, wider blocks are
// faster as long as few stored codes share a key: every one that does costs
// a read of the code table. Random codes share a key of w blanked digits
// about n * 10^w / 10^len times (n codes of len digits): at 10^8 codes under
// one in ten from 12 digits on with blocks of three, where 14 digits need 5
// look-ups instead of 7; at 10 and 11 digits, where tables get that full,
// blocks of three would put one to ten codes on every key.
//
// The hash table holds, per stored code and block, one 32-bit entry: the
// slot number plus one in the low bits, and in the bits the slot numbers do
// not need, some bits of the key's hash, so that a look-up reads the code
// table only for likely matches. Entries sit in buckets of one cache line;
// an entry goes into the first bucket from its home bucket on that has
// room. Nothing is ever removed, so a look-up may stop at the first bucket
// that is not full.
class BlockHashIndex final : public DistanceIndex {
 public:
  BlockHashIndex(int code_len, MemoryBudget* budget)
      : budget_(budget),
        code_len_(code_len),
        block_width_(BlockWidth(code_len)),
        blocks_((code_len + block_width_ - 1) / block_width_) {
    const CodeValue block = (CodeValue{1} << (4 * block_width_)) - 1;
    for (int j = 0; j < blocks_; ++j) {
      keep_[j] = LowGroups(code_len) & ~(block << (4 * block_width_ * j));
    }
    Rebuild(nullptr, kMinBuckets, kMinSlotBits);
  }

  void AddRange(const CodeValue* codes, uint32_t first, uint32_t count) override {
    const uint64_t total = uint64_t{first} + count;
    Reserve(codes, total);
    InsertRange(codes, first, static_cast<uint32_t>(total));
    added_ = static_cast<uint32_t>(total);
  }

  void Reserve(const CodeValue* codes, uint64_t count) override {
    const size_t buckets = BucketsFor(count * blocks_);
    const int slot_bits = SlotBitsFor(count);
    if (buckets > buckets_ || slot_bits > slot_bits_) {
      Rebuild(codes, buckets > buckets_ ? buckets : buckets_,
              slot_bits > slot_bits_ ? slot_bits : slot_bits_);
    }
  }

  void Add(const CodeValue* codes, uint32_t slot) override {
    size_t buckets = buckets_;
    if ((used_ + blocks_) * kLoadDenominator > buckets_ * kEntriesPerBucket * kLoadNumerator) {
      buckets = buckets_ + buckets_ / 4;
    }
    int slot_bits = SlotBitsFor(slot + 1);
    if (buckets != buckets_ || slot_bits > slot_bits_) {
      Rebuild(codes, buckets, slot_bits > slot_bits_ ? slot_bits : slot_bits_);
    }
    Insert(codes[slot], slot);
    added_ = slot + 1;
  }

  bool HasNear(const CodeValue* codes, CodeValue candidate) const override {
    // All home buckets are asked for first, so that their cache misses
    // overlap instead of coming one after another.
    uint64_t hashes[kMaxBlocks];
    for (int j = 0; j < blocks_; ++j) {
      hashes[j] = Hash(candidate & keep_[j], j);
      PrefetchLine(BucketAt(BucketOf(hashes[j])));
    }
    for (int j = 0; j < blocks_; ++j) {
      const uint64_t tag = hashes[j] & tag_mask_;
      size_t bucket = BucketOf(hashes[j]);
      for (;;) {
        const uint32_t* entries = BucketAt(bucket);
        uint32_t matches = Matches(entries, tag);
        while (matches != 0) {
          const uint32_t entry = entries[CountTrailingZeros(matches)];
          matches &= matches - 1;
          const CodeValue stored = codes[(entry & slot_mask_) - 1];
          if (DifferingDigits(stored, candidate, code_len_, 2) < 2) return true;
        }
        // Buckets fill from the front: one whose last entry is free is not
        // full, and no entry homed here went further.
        if (entries[kEntriesPerBucket - 1] == 0) break;
        bucket = bucket + 1 == buckets_ ? 0 : bucket + 1;
      }
    }
    return false;
  }

  void Prefetch(CodeValue candidate) const override {
    for (int j = 0; j < blocks_; ++j) {
      PrefetchLine(BucketAt(BucketOf(Hash(candidate & keep_[j], j))));
    }
  }

  // Only the home buckets: a look-up rarely runs on into the next one.
  void PrefetchMatches(const CodeValue* codes, CodeValue candidate) const override {
    for (int j = 0; j < blocks_; ++j) {
      const uint64_t hash = Hash(candidate & keep_[j], j);
      const uint32_t* entries = BucketAt(BucketOf(hash));
      uint32_t matches = Matches(entries, hash & tag_mask_);
      while (matches != 0) {
        PrefetchLine(codes + (entries[CountTrailingZeros(matches)] & slot_mask_) - 1);
        matches &= matches - 1;
      }
    }
  }

  size_t MemoryBytes() const override { return storage_.size(); }

  // The bytes of the buckets Reserve(count) makes for codes of |code_len|
  // digits.
  static uint64_t BytesFor(int code_len, uint64_t count) {
    const int blocks = (code_len + BlockWidth(code_len) - 1) / BlockWidth(code_len);
    return uint64_t{BucketsFor(count * blocks)} * kEntriesPerBucket * sizeof(uint32_t);
  }

 private:
  static constexpr int kWideBlocksFrom = 12;  // digits; see the class comment
  static int BlockWidth(int code_len) { return code_len >= kWideBlocksFrom ? 3 : 2; }
  // The most blocks any length has: 11 digits in blocks of two.
  static constexpr int kMaxBlocks = kWideBlocksFrom / 2;
  static_assert((kMaxCodeLen + 2) / 3 <= kMaxBlocks, "the longest codes in blocks of three");
  static constexpr int kEntriesPerBucket = 16;  // 64 bytes, one cache line
  static constexpr size_t kMinBuckets = 64;
  // The slot numbers take the bits they need, at least 16; the hash bits
  // left over (8 of them at 10^7 codes) spare most reads of the code table.
  static constexpr int kMinSlotBits = 16;
  // At most 3/4 of the entries in use, and growth by 5/4, keep the load
  // between 0.6 and 0.75: a look-up that finds nothing then reads 1.05 to
  // 1.3 buckets on average (at 7/8 it would read 2.7), and the entries take
  // at most 4 / 0.6 bytes each.
  static constexpr size_t kLoadNumerator = 3;
  static constexpr size_t kLoadDenominator = 4;
  // From this many codes on, InsertRange groups the entries first.
  static constexpr uint32_t kSortedInsertFrom = 1 << 18;
  // A stretch of the table that stays in the second-level cache.
  static constexpr size_t kStretchBytes = 256 << 10;

  static uint64_t Hash(CodeValue key, int block) {
    return MixBits(key ^ (static_cast<uint64_t>(block) << 60));
  }
  static int SlotBitsFor(uint64_t count) {
    int bits = kMinSlotBits;
    while (bits < 32 && (count >> bits) != 0) ++bits;
    return bits;
  }
  static size_t BucketsFor(uint64_t entries) {
    uint64_t buckets = (entries * kLoadDenominator + kEntriesPerBucket * kLoadNumerator - 1) /
                       (kEntriesPerBucket * kLoadNumerator);
    return buckets < kMinBuckets ? kMinBuckets : static_cast<size_t>(buckets);
  }
  // The hash's high half mapped onto 0..buckets-1 without a division; the
  // low half gives the tag bits.
  size_t BucketOf(uint64_t hash) const {
    return static_cast<size_t>(((hash >> 32) * buckets_) >> 32);
  }
  // The first bucket of the stretch whose hashes have |stretch| in their
  // top 32 - |shift| bits (as BucketOf maps them).
  size_t FirstBucketOf(uint64_t stretch, int shift) const {
    return static_cast<size_t>(((stretch << shift) * buckets_) >> 32);
  }
  const uint32_t* BucketAt(size_t bucket) const { return base_ + bucket * kEntriesPerBucket; }

  static int CountTrailingZeros(uint32_t bits) {
#if defined(__GNUC__)
    return __builtin_ctz(bits);
#else
    int count = 0;
    while (!(bits & 1)) {
      bits >>= 1;
      ++count;
    }
    return count;
#endif
  }

  // Bit i set when entry i of the bucket is in use and holds |tag|.
  uint32_t Matches(const uint32_t* entries, uint64_t tag) const {
    uint32_t match_bits;
#if defined(__SSE2__)
    const __m128i shift = _mm_cvtsi32_si128(slot_bits_);
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(tag));
    const __m128i* lines = reinterpret_cast<const __m128i*>(entries);
    // With 32 slot bits there are no hash bits: every entry is a match.
    const __m128i m0 = _mm_cmpeq_epi32(_mm_srl_epi32(_mm_load_si128(lines + 0), shift), wanted);
    const __m128i m1 = _mm_cmpeq_epi32(_mm_srl_epi32(_mm_load_si128(lines + 1), shift), wanted);
    const __m128i m2 = _mm_cmpeq_epi32(_mm_srl_epi32(_mm_load_si128(lines + 2), shift), wanted);
    const __m128i m3 = _mm_cmpeq_epi32(_mm_srl_epi32(_mm_load_si128(lines + 3), shift), wanted);
    // Lanes of all ones or all zeros narrow to bytes without changing.
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(m0, m1), _mm_packs_epi32(m2, m3));
    match_bits = static_cast<uint32_t>(_mm_movemask_epi8(bytes));
#else
    match_bits = 0;
    for (int i = 0; i < kEntriesPerBucket; ++i) {
      match_bits |= uint32_t{(uint64_t{entries[i]} >> slot_bits_) == tag} << i;
    }
#endif
    // A free entry (0) shows hash bits 0: only then can it look like a match.
    if (tag == 0) {
      for (int i = 0; i < kEntriesPerBucket; ++i) {
        if (entries[i] == 0) match_bits &= ~(uint32_t{1} << i);
      }
    }
    return match_bits;
  }

  uint32_t EntryOf(uint64_t hash, uint32_t slot) const {
    return static_cast<uint32_t>(((hash & tag_mask_) << slot_bits_) | (uint64_t{slot} + 1));
  }

  // Puts |entry| into the first bucket from |bucket| on that has room. In
  // whatever order entries come, every bucket between an entry's home and
  // its place is full, which is all a look-up relies on.
  void Place(size_t bucket, uint32_t entry) {
    for (;;) {
      uint32_t* entries = base_ + bucket * kEntriesPerBucket;
      int i = 0;
      while (i < kEntriesPerBucket && entries[i] != 0) ++i;
      if (i < kEntriesPerBucket) {
        entries[i] = entry;
        return;
      }
      bucket = bucket + 1 == buckets_ ? 0 : bucket + 1;
    }
  }

  void Insert(CodeValue code, uint32_t slot) {
    for (int j = 0; j < blocks_; ++j) {
      const uint64_t hash = Hash(code & keep_[j], j);
      Place(BucketOf(hash), EntryOf(hash, slot));
    }
    used_ += blocks_;
  }

  void Rebuild(const CodeValue* codes, size_t buckets, int slot_bits) {
    storage_ = LargeZeroedBlock();  // the old entries are not needed
    buckets_ = buckets;
    slot_bits_ = slot_bits;
    slot_mask_ = static_cast<uint32_t>((uint64_t{1} << slot_bits) - 1);
    tag_mask_ = (uint64_t{1} << (32 - slot_bits)) - 1;
    // The block starts on a cache line, and so does every bucket.
    storage_ = LargeZeroedBlock(buckets * kEntriesPerBucket * sizeof(uint32_t), budget_);
    base_ = static_cast<uint32_t*>(storage_.data());
    used_ = 0;
    InsertRange(codes, 0, added_);
  }

  // Inserts slots first to end-1.
  void InsertRange(const CodeValue* codes, uint32_t first, uint32_t end) {
    if (end - first >= kSortedInsertFrom) {
      InsertSorted(codes, first, end);
      return;
    }
    // Asks for the buckets of a code a few slots ahead while inserting this
    // one, so that the cache misses of several codes overlap.
    constexpr uint32_t kAhead = 4;
    for (uint32_t slot = first; slot < end; ++slot) {
      if (end - slot > kAhead) {
        const CodeValue ahead = codes[slot + kAhead];
        for (int j = 0; j < blocks_; ++j)
          PrefetchLine(BucketAt(BucketOf(Hash(ahead & keep_[j], j))));
      }
      Insert(codes[slot], slot);
    }
  }

  // Many codes at once (a code list file, a rebuild): one block at a time,
  // the entries are first grouped by stretch of the table (a counting pass
  // and a scattering pass over the codes), then put in stretch by stretch.
  // A stretch stays in the second-level cache while its entries go in, so
  // the table is swept about once per block instead of being missed at
  // every entry. Costs 8 bytes per code for the grouping while it runs.
  void InsertSorted(const CodeValue* codes, uint32_t first, uint32_t end) {
    const size_t count = end - first;
    int stretch_bits = 0;
    while ((buckets_ * kEntriesPerBucket * sizeof(uint32_t) >> stretch_bits) > kStretchBytes)
      ++stretch_bits;
    // The stretch is the top bits of the hash half that picks the bucket,
    // so each stretch is a run of whole buckets.
    const int shift = 32 - stretch_bits;
    std::vector<size_t> starts((size_t{1} << stretch_bits) + 1);
    // bucket << 32 | entry; on large pages, as the scattering pass writes
    // to thousands of places at once.
    LargeZeroedBlock grouped_block(count * sizeof(uint64_t), budget_);
    uint64_t* const grouped = static_cast<uint64_t*>(grouped_block.data());
    for (int j = 0; j < blocks_; ++j) {
      std::fill(starts.begin(), starts.end(), 0);
      for (uint32_t slot = first; slot < end; ++slot) {
        ++starts[((Hash(codes[slot] & keep_[j], j) >> 32) >> shift) + 1];
      }
      for (size_t s = 1; s < starts.size(); ++s) starts[s] += starts[s - 1];
      for (uint32_t slot = first; slot < end; ++slot) {
        const uint64_t hash = Hash(codes[slot] & keep_[j], j);
        grouped[starts[(hash >> 32) >> shift]++] =
            (uint64_t{BucketOf(hash)} << 32) | EntryOf(hash, slot);
      }
      // Stretch by stretch: read through its buckets in order first, which
      // the processor streams in far faster than the entries' scattered
      // writes would fetch them one miss at a time.
      size_t begin = 0;
      for (size_t stretch = 0; stretch + 1 < starts.size(); ++stretch) {
        const size_t end_bucket = FirstBucketOf(stretch + 1, shift);
        for (size_t b = FirstBucketOf(stretch, shift); b < end_bucket; ++b) {
          static_cast<void>(*static_cast<volatile const uint32_t*>(base_ + b * kEntriesPerBucket));
        }
        for (; begin < starts[stretch]; ++begin) {
          Place(static_cast<size_t>(grouped[begin] >> 32), static_cast<uint32_t>(grouped[begin]));
        }
      }
    }
    used_ += blocks_ * count;
  }

  MemoryBudget* budget_;  // charged for every block; null: nothing charged
  int code_len_;
  int block_width_;
  int blocks_;
  CodeValue keep_[kMaxBlocks] = {};
  LargeZeroedBlock storage_;
  uint32_t* base_ = nullptr;
  size_t buckets_ = 0;
  int slot_bits_ = kMinSlotBits;
  uint32_t slot_mask_ = 0;
  uint64_t tag_mask_ = 0;
  size_t used_ = 0;
  uint32_t added_ = 0;
};

}  // namespace

uint64_t BlockHashIndexBytes(int code_len, uint64_t codes) {
  return BlockHashIndex::BytesFor(code_len, codes);
}

std::unique_ptr<DistanceIndex> MakeBlockHashIndex(int code_len, MemoryBudget* budget) {
  return std::make_unique<BlockHashIndex>(code_len, budget);
}

}  // namespace codepregen
