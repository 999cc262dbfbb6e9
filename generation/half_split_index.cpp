#include "generation/half_split_index.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "generation/bit_mix.h"
#include "generation/keyed_digit_sets.h"
#include "generation/prefetch.h"
#include "platform/large_memory.h"

namespace codepregen {
namespace {

// Where GCC can make a second copy of the bucket scan for AVX2 and pick one
// when the program is loaded, eight entries are compared per step instead
// of four: at 10^8 codes a candidate's buckets hold over 200 entries.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define CODEPREGEN_EIGHT_LANE_SCAN 1
using EightEntries = uint32_t __attribute__((vector_size(32)));
using FourWords = long long __attribute__((vector_size(32)));

// Moves |*first| past the entries it compares, in steps of eight; true when
// one of them equals |entry| in its set bits and in all but at most one
// digit.
__attribute__((target_clones("avx2", "default"))) bool EightAtATime(const uint32_t** first,
                                                                    const uint32_t* end,
                                                                    uint32_t entry,
                                                                    uint32_t fold_mask) {
  const uint32_t* at = *first;
  bool found = false;
  for (; end - at >= 8 && !found; at += 8) {
    EightEntries e;
    std::memcpy(&e, at, sizeof e);
    const EightEntries d = e ^ entry;
    EightEntries second = d;
    KeepSecondDifferingGroup(&second, 0x11111111u);
    const EightEntries bad = second | (d & fold_mask);
    const FourWords match = reinterpret_cast<FourWords>(bad == 0u);
    found = (match[0] | match[1] | match[2] | match[3]) != 0;
  }
  *first = at;
  return found;
}
#endif

#if defined(__SSE2__)
// KeepSecondDifferingGroup (code_value.h) for four 32-bit lanes at once.
inline __m128i SecondDifferingGroup(__m128i diff) {
  __m128i folded = _mm_or_si128(diff, _mm_srli_epi32(diff, 1));
  folded =
      _mm_and_si128(_mm_or_si128(folded, _mm_srli_epi32(folded, 2)), _mm_set1_epi32(0x11111111));
  return _mm_and_si128(folded, _mm_sub_epi32(folded, _mm_set1_epi32(1)));
}
#endif

// A stored code at most one digit away from a candidate agrees with it on
// all digits of the high half or on all digits of the low half, whichever
// does not hold the differing digit. So each code is kept on two sides: on
// the high side in the bucket of its high half, with its low half beside it,
// and on the low side the other way round. A candidate reads one bucket per
// side and compares its other half with each entry there, four bits per
// digit, for at most one differing digit. No entry leads back to the code
// table, so a look-up reads only the two buckets.
//
// A bucket is numbered by the half's digits in mixed radix. A keyed position
// that all the run's keys fill from the same set takes five values in the
// run's codes: it counts five in the number (the digit's place in its set)
// and the entry keeps one bit for the set, so codes of other keys are still
// told apart. The cut between the halves is chosen so that both number
// about as many buckets: random codes then put n / buckets entries into each,
// about 100 per side at 10^8 codes of 14 digits under one key.
//
// The buckets of a side lie sorted in shards, each a block of 32-bit entries
// with a directory of offsets: a compact sorted run. New codes go first into
// a small open-addressing table of whole codes (the recent part); when it is
// full, its codes are merged into the shards one shard at a time, so the
// memory held at any moment exceeds the result by one shard at most.
class HalfSplitIndex final : public DistanceIndex {
 public:
  HalfSplitIndex(int code_len, const uint8_t* keys, int key_count, uint32_t first_merge_after)
      : code_len_(code_len),
        code_mask_(LowGroups(code_len)),
        min_recent_(first_merge_after < 1 ? 1 : first_merge_after) {
    int cards[kMaxCodeLen];
    DescribePositions(keys, key_count, cards);
    ChooseCut(cards);
    for (int side = 0; side < 2; ++side) SetUpSide(side, cards);
    AllocateRecent(min_recent_);
  }
  HalfSplitIndex(const HalfSplitIndex&) = delete;
  HalfSplitIndex& operator=(const HalfSplitIndex&) = delete;

  void Add(const CodeValue* codes, uint32_t slot) override {
    if (recent_codes_ == recent_limit_) Merge(codes, slot);
    InsertRecent(codes[slot] & code_mask_);
  }

  // A large batch (a code list file) goes straight into the shards.
  void AddRange(const CodeValue* codes, uint32_t first, uint32_t count) override {
    if (count <= recent_limit_ - recent_codes_) {
      for (uint32_t slot = first; slot - first < count; ++slot) Add(codes, slot);
      return;
    }
    Merge(codes, first + count);
  }

  bool HasNear(const CodeValue*, CodeValue candidate) const override {
    // Every read that does not depend on another is asked for first, so
    // that their cache misses overlap: both directories and both homes in
    // the recent part, then both buckets.
    Probe probes[2];
    for (int side = 0; side < 2; ++side) {
      probes[side] = ProbeOf(candidate, side);
      PrefetchLine(sides_[side].offsets + probes[side].directory);
      PrefetchLine(recent_ + RecentHome(candidate, side));
    }
    const uint32_t* first[2];
    const uint32_t* end[2];
    for (int side = 0; side < 2; ++side) {
      const Side& s = sides_[side];
      const uint32_t* entries = s.shards[probes[side].shard].entries;
      const uint32_t* at = s.offsets + probes[side].directory;
      first[side] = entries + at[0];
      end[side] = entries + at[1];
      PrefetchLine(first[side]);
    }
    for (int side = 0; side < 2; ++side) {
      if (AnyWithinOneDigit(first[side], end[side], probes[side].entry, sides_[side].fold_mask)) {
        return true;
      }
    }
    return RecentHasNear(candidate);
  }

  void Prefetch(CodeValue candidate) const override {
    for (int side = 0; side < 2; ++side) {
      const Probe p = ProbeOf(candidate, side);
      PrefetchLine(sides_[side].offsets + p.directory);
      PrefetchLine(recent_ + RecentHome(candidate, side));
    }
  }

  // The first lines of both buckets; the processor streams in the rest of a
  // bucket once it is read in order.
  void PrefetchMatches(const CodeValue*, CodeValue candidate) const override {
    for (int side = 0; side < 2; ++side) {
      const Side& s = sides_[side];
      const Probe p = ProbeOf(candidate, side);
      const uint32_t* at = s.offsets + p.directory;
      const uint32_t* first = s.shards[p.shard].entries + at[0];
      const uint32_t* end = s.shards[p.shard].entries + at[1];
      for (int line = 0; line < kLinesAsked && first + 16 * line < end; ++line) {
        PrefetchLine(first + 16 * line);
      }
    }
  }

  size_t MemoryBytes() const override {
    size_t bytes = recent_block_.size();
    for (const Side& s : sides_) {
      bytes += s.directory.size();
      for (int k = 0; k < s.shard_count; ++k) bytes += s.shards[k].block.size();
    }
    return bytes;
  }

 private:
  static constexpr int kMaxShards = 64;
  // The recent part takes this share of the codes in the shards before it
  // is merged into them: merging rewrites the shards, so a smaller share
  // costs more merges; the table holds 32 bytes per recent code.
  static constexpr uint32_t kRecentShare = 32;
  static constexpr uint64_t kOccupied = uint64_t{1} << 63;
  static constexpr int kLinesAsked = 16;

  struct Shard {
    LargeZeroedBlock block;
    uint32_t* entries = nullptr;
    uint32_t size = 0;
    // Every code of a slot below this whose bucket lies in the shard is in
    // it; a merge that failed part-way leaves shards at different points.
    uint32_t through = 0;
  };

  struct Side {
    int first_group = 0;  // own half: groups first_group .. first_group + groups - 1
    int groups = 0;
    int other_first = 0;  // the other half, kept in the entries' low bits
    int other_groups = 0;
    uint32_t fold_mask = 0;  // entry bits of the own half's sets
    uint64_t buckets = 0;
    int shard_bits = 0;  // buckets per shard: 2^shard_bits
    int shard_count = 0;
    // Offsets of bucket b at b + (b >> shard_bits): each shard's buckets
    // and then its end.
    LargeZeroedBlock directory;
    uint32_t* offsets = nullptr;
    Shard shards[kMaxShards];
  };

  struct Probe {
    uint64_t directory = 0;  // index into offsets
    int shard = 0;
    uint32_t entry = 0;  // what an entry equal to the candidate holds
  };

  // Which values the run's codes take at each digit group: ten, or at a
  // keyed position where every key of the run names the same set, the five
  // of that set (shared_set_ then names it).
  void DescribePositions(const uint8_t* keys, int key_count, int* cards) {
    for (int g = 0; g < code_len_; ++g) {
      cards[g] = 10;
      shared_set_[g] = -1;
    }
    if (key_count <= 0) return;
    for (int p = 0; p < kKeyedPositions; ++p) {
      const int set = (keys[0] >> p) & 1;
      bool same = true;
      for (int i = 1; i < key_count; ++i) same = same && ((keys[i] >> p) & 1) == set;
      if (!same) continue;
      const int g = KeyedGroup(code_len_, p);
      cards[g] = kDigitsPerSet;
      shared_set_[g] = static_cast<int8_t>(set);
    }
  }

  // The keyed position (0 for the code's second digit) of digit group |g|,
  // a group that shared_set_ names a set for.
  int KeyedPositionOf(int g) const { return TrailingDigits(code_len_) + kKeyedPositions - 1 - g; }
  // What digit |d| at group |g| counts in its half's bucket number, before
  // the group's weight: the digit itself, or at a group of five values its
  // entry in the set (either set: the entry's fold bit tells them apart).
  unsigned ValueInBucketNumber(int g, unsigned d) const {
    if (shared_set_[g] < 0) return d < 10 ? d : 0;
    return static_cast<unsigned>(PlaceOfDigit(KeyedPositionOf(g), d).rank);
  }
  // True for a digit of the set the run's keys do not name, at a group of
  // five values: its entry carries the group's fold bit.
  bool InTheOtherSet(int g, unsigned d) const {
    if (shared_set_[g] < 0) return false;
    const int set = PlaceOfDigit(KeyedPositionOf(g), d).set;
    return set >= 0 && set != shared_set_[g];
  }

  // The cut (groups below it form the low half) that makes the larger
  // half's bucket count smallest, with room in a 32-bit entry for the other
  // half's digits and the own half's fold bits.
  void ChooseCut(const int* cards) {
    double best = 0;
    for (int cut = 1; cut < code_len_; ++cut) {
      double low = 1, high = 1;
      int low_folds = 0, high_folds = 0;
      for (int g = 0; g < code_len_; ++g) {
        (g < cut ? low : high) *= cards[g];
        if (shared_set_[g] >= 0) ++(g < cut ? low_folds : high_folds);
      }
      if (4 * cut + high_folds > 32 || 4 * (code_len_ - cut) + low_folds > 32) continue;
      const double larger = std::max(low, high);
      if (cut_ == 0 || larger < best) {
        best = larger;
        cut_ = cut;
      }
    }
  }

  // Side 0 is keyed by the high half, side 1 by the low half. The own
  // half's digits make the bucket number in mixed radix, lowest group
  // first; its fold bits sit in the entry above the other half's digits.
  void SetUpSide(int side, const int* cards) {
    Side& s = sides_[side];
    s.first_group = side == 0 ? cut_ : 0;
    s.groups = side == 0 ? code_len_ - cut_ : cut_;
    s.other_first = side == 0 ? 0 : cut_;
    s.other_groups = code_len_ - s.groups;
    uint64_t weight = 1;
    int fold_position = 4 * s.other_groups;
    for (int g = s.first_group; g < s.first_group + s.groups; ++g) {
      const uint32_t fold_bit = shared_set_[g] >= 0 ? uint32_t{1} << fold_position : 0;
      for (unsigned d = 0; d < 16; ++d) {
        bucket_addend_[g][d] = static_cast<uint32_t>(ValueInBucketNumber(g, d) * weight);
        entry_bits_[g][d] = InTheOtherSet(g, d) ? fold_bit : 0;
      }
      if (fold_bit != 0) {
        s.fold_mask |= fold_bit;
        ++fold_position;
      }
      weight *= static_cast<uint64_t>(cards[g]);
    }
    s.buckets = weight;
    while ((s.buckets >> s.shard_bits) >= kMaxShards) ++s.shard_bits;
    s.shard_count = static_cast<int>(((s.buckets - 1) >> s.shard_bits) + 1);
    s.directory = LargeZeroedBlock((s.buckets + s.shard_count) * sizeof(uint32_t));
    s.offsets = static_cast<uint32_t*>(s.directory.data());
  }

  uint32_t OtherHalf(CodeValue code, const Side& s) const {
    return static_cast<uint32_t>((code >> (4 * s.other_first)) & LowGroups(s.other_groups));
  }

  // REQUIRES: the own half of |code| on |side| is all decimal digits.
  Probe ProbeOf(CodeValue code, int side) const {
    const Side& s = sides_[side];
    uint64_t bucket = 0;
    uint32_t fold_bits = 0;
    for (int g = s.first_group; g < s.first_group + s.groups; ++g) {
      const unsigned d = Group(code, g);
      bucket += bucket_addend_[g][d];
      fold_bits |= entry_bits_[g][d];
    }
    Probe p;
    p.shard = static_cast<int>(bucket >> s.shard_bits);
    p.directory = bucket + static_cast<uint64_t>(p.shard);
    p.entry = OtherHalf(code, s) | fold_bits;
    return p;
  }

  // True when some entry in [first, end) equals |entry| in its set bits and
  // in all but at most one digit.
  static bool AnyWithinOneDigit(const uint32_t* first, const uint32_t* end, uint32_t entry,
                                uint32_t fold_mask) {
#if defined(CODEPREGEN_EIGHT_LANE_SCAN)
    if (EightAtATime(&first, end, entry, fold_mask)) return true;
#endif
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(entry));
    const __m128i folds = _mm_set1_epi32(static_cast<int>(fold_mask));
    const __m128i zero = _mm_setzero_si128();
    for (; end - first >= 4; first += 4) {
      const __m128i d =
          _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)), wanted);
      const __m128i bad = _mm_or_si128(SecondDifferingGroup(d), _mm_and_si128(d, folds));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(bad, zero)) != 0) return true;
    }
#endif
    for (; first < end; ++first) {
      const uint32_t d = *first ^ entry;
      if (WithinOneDigit(d) && (d & fold_mask) == 0) return true;
    }
    return false;
  }

  // The recent part: whole codes (with kOccupied set; 0 is free) in linear
  // probing, each put in once per side at the home of that side's half, so
  // that all codes sharing a half with the candidate lie between the home
  // and the next free slot.
  size_t RecentHome(CodeValue code, int side) const {
    const Side& s = sides_[side];
    const CodeValue half = (code >> (4 * s.first_group)) & LowGroups(s.groups);
    const uint64_t hash = MixBits(half ^ (static_cast<uint64_t>(side) << 60));
    return static_cast<size_t>(((hash >> 32) * recent_slots_) >> 32);
  }

  void InsertRecent(CodeValue code) {
    const LetterGroups letters = FindLetterGroups(code, code_len_);
    // A code with letters in both halves, or two in one, is near no decimal
    // candidate; one with a letter is found only through its other half.
    if (letters.count >= 2) return;
    for (int side = 0; side < 2; ++side) {
      const Side& s = sides_[side];
      if (letters.count == 1 && letters.position >= s.first_group &&
          letters.position < s.first_group + s.groups) {
        continue;
      }
      size_t slot = RecentHome(code, side);
      while (recent_[slot] != 0) slot = slot + 1 == recent_slots_ ? 0 : slot + 1;
      recent_[slot] = code | kOccupied;
    }
    ++recent_codes_;
  }

  bool RecentHasNear(CodeValue candidate) const {
    for (int side = 0; side < 2; ++side) {
      for (size_t slot = RecentHome(candidate, side); recent_[slot] != 0;
           slot = slot + 1 == recent_slots_ ? 0 : slot + 1) {
        if (WithinOneDigit((recent_[slot] ^ candidate) & code_mask_)) return true;
      }
    }
    return false;
  }

  void AllocateRecent(uint32_t limit) {
    // Two entries per code, at most half the slots in use.
    const size_t slots = size_t{4} * limit;
    recent_block_ = LargeZeroedBlock(slots * sizeof(uint64_t));
    recent_ = static_cast<uint64_t*>(recent_block_.data());
    recent_slots_ = slots;
    recent_limit_ = limit;
    recent_codes_ = 0;
  }

  // Puts the codes of slots recent_from_ .. end-1 into the shards and starts
  // an empty recent part. Whatever throws, the index still answers for all
  // codes added so far: a shard is replaced only once its new block is
  // complete, and the recent part is dropped only at the end.
  void Merge(const CodeValue* codes, uint32_t end) {
    const uint64_t next_limit = std::max<uint64_t>(min_recent_, uint64_t{end} / kRecentShare);
    LargeZeroedBlock next_recent(4 * next_limit * sizeof(uint64_t));
    for (int side = 0; side < 2; ++side) MergeSide(codes, end, side);
    recent_block_ = std::move(next_recent);
    recent_ = static_cast<uint64_t*>(recent_block_.data());
    recent_slots_ = 4 * next_limit;
    recent_limit_ = static_cast<uint32_t>(next_limit);
    recent_codes_ = 0;
    recent_from_ = end;
  }

  void MergeSide(const CodeValue* codes, uint32_t end, int side) {
    Side& s = sides_[side];
    // The new entries grouped by shard: a counting pass, then bucket << 32
    // | entry scattered by shard.
    size_t starts[kMaxShards + 1] = {};
    auto each_new = [&](auto&& take) {
      for (uint32_t slot = recent_from_; slot < end; ++slot) {
        const CodeValue code = codes[slot] & code_mask_;
        const LetterGroups letters = FindLetterGroups(code, code_len_);
        if (letters.count >= 2) continue;
        if (letters.count == 1 && letters.position >= s.first_group &&
            letters.position < s.first_group + s.groups) {
          continue;
        }
        const Probe p = ProbeOf(code, side);
        if (slot < s.shards[p.shard].through) continue;
        take(p);
      }
    };
    each_new([&](const Probe& p) { ++starts[p.shard + 1]; });
    for (int k = 0; k < kMaxShards; ++k) starts[k + 1] += starts[k];
    LargeZeroedBlock grouped_block(starts[kMaxShards] * sizeof(uint64_t));
    uint64_t* grouped = static_cast<uint64_t*>(grouped_block.data());
    {
      size_t cursor[kMaxShards];
      std::copy(starts, starts + kMaxShards, cursor);
      each_new([&](const Probe& p) {
        const uint64_t bucket = p.directory - static_cast<uint64_t>(p.shard);
        const uint64_t local = bucket - (static_cast<uint64_t>(p.shard) << s.shard_bits);
        grouped[cursor[p.shard]++] = (local << 32) | p.entry;
      });
    }
    for (int k = 0; k < s.shard_count; ++k) {
      MergeShard(&s, k, grouped + starts[k], starts[k + 1] - starts[k]);
      s.shards[k].through = end;
    }
  }

  // Builds shard |k| anew with |count| more entries (local bucket << 32 |
  // entry), then puts it in place of the old.
  void MergeShard(Side* s, int k, const uint64_t* added, size_t count) {
    Shard& shard = s->shards[k];
    if (count == 0) return;
    const uint64_t first_bucket = static_cast<uint64_t>(k) << s->shard_bits;
    const size_t buckets = static_cast<size_t>(
        std::min<uint64_t>(s->buckets - first_bucket, uint64_t{1} << s->shard_bits));
    uint32_t* offsets = s->offsets + first_bucket + static_cast<uint64_t>(k);
    const size_t total = size_t{shard.size} + count;
    LargeZeroedBlock block(total * sizeof(uint32_t));
    uint32_t* entries = static_cast<uint32_t*>(block.data());
    // New offsets: each bucket's old entries and its added ones.
    std::vector<uint32_t> place(buckets + 1, 0);
    for (size_t i = 0; i < count; ++i) ++place[(added[i] >> 32) + 1];
    uint32_t at = 0;
    for (size_t b = 0; b < buckets; ++b) {
      const uint32_t old_begin = offsets[b];
      const uint32_t old_size = offsets[b + 1] - old_begin;
      const uint32_t added_here = place[b + 1];
      if (old_size) std::memcpy(entries + at, shard.entries + old_begin, old_size * 4);
      place[b] = at + old_size;  // where this bucket's added entries go
      at += old_size + added_here;
    }
    for (size_t i = 0; i < count; ++i) {
      entries[place[added[i] >> 32]++] = static_cast<uint32_t>(added[i]);
    }
    // Nothing below throws: the directory and the block change together.
    at = 0;
    for (size_t b = 0; b < buckets; ++b) {
      offsets[b] = at;
      at = place[b];  // now the bucket's end
    }
    offsets[buckets] = at;
    shard.block = std::move(block);
    shard.entries = entries;
    shard.size = static_cast<uint32_t>(total);
  }

  int code_len_;
  CodeValue code_mask_;
  uint32_t min_recent_;
  int cut_ = 0;
  int8_t shared_set_[kMaxCodeLen];  // -1: the group takes ten values
  // Per digit group and value: what it adds to its side's bucket number,
  // and the fold bit it sets in an entry (0 at groups of ten values).
  uint32_t bucket_addend_[kMaxCodeLen][16];
  uint32_t entry_bits_[kMaxCodeLen][16];
  Side sides_[2];

  LargeZeroedBlock recent_block_;
  uint64_t* recent_ = nullptr;
  size_t recent_slots_ = 0;
  uint32_t recent_limit_ = 0;
  uint32_t recent_codes_ = 0;
  uint32_t recent_from_ = 0;  // first slot not in every shard
};

}  // namespace

std::unique_ptr<DistanceIndex> MakeHalfSplitIndex(int code_len, const uint8_t* keys, int key_count,
                                                  uint32_t first_merge_after) {
  return std::make_unique<HalfSplitIndex>(code_len, keys, key_count, first_merge_after);
}

}  // namespace codepregen
