#include "generation/part_pairs_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "generation/bit_mix.h"
#include "generation/keyed_digit_sets.h"
#include "generation/prefetch.h"
#include "platform/large_memory.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the packed entries are read and written as little-endian words"
#endif

namespace codepregen {
namespace {

inline uint64_t Load64(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Fields of fewer than 64 bits one after another, the first in the lowest
// bits: the sorted part packs its entries this way, so that a code costs
// only the bits its entries need.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}

  // REQUIRES: 0 < width < 64, value < 2^width.
  void Put(uint64_t value, int width) {
    word_ |= value << used_;
    used_ += width;
    if (used_ >= 64) {
      std::memcpy(out_, &word_, sizeof word_);
      out_ += sizeof word_;
      used_ -= 64;
      word_ = used_ > 0 ? value >> (width - used_) : 0;
    }
  }
  // The |bits| bits from bit |from| of |source| on. REQUIRES: |source| is
  // readable eight bytes past its last bit.
  void Copy(const uint8_t* source, uint64_t from, uint64_t bits) {
    constexpr int kStep = 56;
    for (; bits >= kStep; from += kStep, bits -= kStep) {
      Put((Load64(source + (from >> 3)) >> (from & 7)) & ((uint64_t{1} << kStep) - 1), kStep);
    }
    if (bits > 0) {
      Put((Load64(source + (from >> 3)) >> (from & 7)) & ((uint64_t{1} << bits) - 1),
          static_cast<int>(bits));
    }
  }
  void Finish() { std::memcpy(out_, &word_, static_cast<size_t>(used_ + 7) / 8); }

 private:
  uint8_t* out_;
  uint64_t word_ = 0;
  int used_ = 0;
};

// Padding after the last entry: an entry is read as the eight bytes from
// its first.
constexpr size_t kEntryPadding = 8;
const uint8_t kNoEntries[kEntryPadding] = {};
const uint32_t kNoStarts[2] = {0, 0};

// A code within one digit of a candidate differs from it in at most one of
// three parts of the digit positions, so it agrees with it exactly on the
// other two. Each code is therefore filed three times: once under each
// pair of parts (the filing's key), with the third part (the filing's
// part) beside it, four bits per digit. A candidate reads one bucket per
// filing and compares its own third part with each entry there, for at
// most one differing digit, and asks the recent codes; no entry leads back
// to the code table.
//
// A key (the pair's digits read as one decimal number) is scrambled by a
// bijection of its bits, so that the run's codes, which may take few values
// at some positions, spread evenly whatever they are. A filing's buckets are
// the scrambled key's leading bits; an entry holds the rest of the key and
// the part, so that bucket and entry name the code's key exactly. The
// leading six bits pick one of 64 shards, each a packed array of entries,
// bucket after bucket, with a directory of where each bucket starts.
// Buckets hold at most kBucketLoad entries on average: when a shard grows,
// its buckets are split in two (one more bit of the key goes from the
// entries to the bucket number), so an entry of a large index is short:
// at 10^9 codes of 14 digits, 24 bits per entry, 9 bytes per code.
//
// A stored code with one letter group (a hexadecimal PIN) is near a
// decimal candidate only where the letter is the differing digit: it is
// filed only in the filing whose part holds the letter, whose key is then
// decimal. Two letters: filed nowhere.
//
// New codes go first into a small open-addressing table of whole codes
// (the recent part); when it is full, its codes are merged into the
// shards one shard at a time, so the memory held at any moment exceeds the
// result by one shard at most.
class PartPairsIndex final : public DistanceIndex {
 public:
  PartPairsIndex(int code_len, const uint8_t* keys, int key_count, uint32_t first_merge_after)
      : code_len_(code_len),
        code_mask_(LowGroups(code_len)),
        min_recent_(first_merge_after < 1 ? 1 : first_merge_after) {
    ChooseParts(keys, key_count);
    AllocateRecent(min_recent_);
  }
  PartPairsIndex(const PartPairsIndex&) = delete;
  PartPairsIndex& operator=(const PartPairsIndex&) = delete;

  void Add(const CodeValue* codes, uint32_t slot) override {
    if (recent_count_ == recent_limit_) Merge(nullptr, 0);
    InsertRecent(codes[slot] & code_mask_);
  }

  // A batch that fits the recent part goes there; a larger one goes
  // straight into the shards with the recent codes.
  void AddRange(const CodeValue* codes, uint32_t first, uint32_t count) override {
    if (count <= recent_limit_ - recent_count_) {
      constexpr uint32_t kAhead = 8;
      for (uint32_t i = 0; i < count; ++i) {
        if (i + kAhead < count) PrefetchRecent(codes[first + i + kAhead] & code_mask_);
        InsertRecent(codes[first + i] & code_mask_);
      }
      return;
    }
    Merge(codes + first, count);
  }

  bool HasNear(const CodeValue*, CodeValue candidate) const override {
    // Every read that does not depend on another is asked for first, so
    // that their cache misses overlap: the three directory entries and the
    // three homes in the recent part, then the three buckets.
    Probe probes[kFilings];
    for (int f = 0; f < kFilings; ++f) {
      probes[f] = ProbeOf(candidate, f);
      PrefetchLine(probes[f].shard->starts + probes[f].bucket);
      PrefetchLine(recent_ + probes[f].home);
    }
    uint64_t begin[kFilings];
    uint64_t end[kFilings];
    for (int f = 0; f < kFilings; ++f) {
      const Shard& s = *probes[f].shard;
      begin[f] = s.starts[probes[f].bucket];
      end[f] = s.starts[probes[f].bucket + 1];
      PrefetchLine(s.bits + ((begin[f] * static_cast<uint64_t>(s.width)) >> 3));
    }
    for (int f = 0; f < kFilings; ++f) {
      const Shard& s = *probes[f].shard;
      if (AnyWithinOneDigit(s, begin[f], end[f], probes[f].entry, filings_[f].part_bits)) {
        return true;
      }
    }
    if (recent_count_ == 0) return false;
    for (int f = 0; f < kFilings; ++f) {
      for (size_t slot = probes[f].home; recent_[slot] != 0; slot = NextSlot(slot)) {
        if (WithinOneDigit((recent_[slot] ^ candidate) & code_mask_)) return true;
      }
    }
    return false;
  }

  void Prefetch(CodeValue candidate) const override {
    for (int f = 0; f < kFilings; ++f) {
      const Probe p = ProbeOf(candidate, f);
      PrefetchLine(p.shard->starts + p.bucket);
      PrefetchLine(recent_ + p.home);
    }
  }

  // The lines of the three buckets, found in the directory entries asked
  // for above.
  void PrefetchMatches(const CodeValue*, CodeValue candidate) const override {
    constexpr uint64_t kMostLines = 4;
    for (int f = 0; f < kFilings; ++f) {
      const Probe p = ProbeOf(candidate, f);
      const Shard& s = *p.shard;
      const uint64_t width = static_cast<uint64_t>(s.width);
      const uint64_t first = (s.starts[p.bucket] * width) >> 3;
      const uint64_t last =
          std::min((s.starts[p.bucket + 1] * width + 7) >> 3, first + 64 * kMostLines);
      for (uint64_t at = first; at < last + kEntryPadding; at += 64) PrefetchLine(s.bits + at);
    }
  }

  size_t MemoryBytes() const override {
    size_t bytes = recent_block_.size();
    for (const Filing& filing : filings_) {
      for (const Shard& s : filing.shards) bytes += s.entries_block.size() + s.starts_block.size();
    }
    return bytes;
  }

 private:
  static constexpr int kFilings = 3;
  static constexpr int kShardBits = 6;
  static constexpr int kShards = 1 << kShardBits;
  // Entries per bucket, on average, that a shard's growth splits its
  // buckets beyond: more costs a longer scan per candidate, fewer a larger
  // directory (4 bytes per bucket) and one more bit per entry.
  static constexpr uint64_t kBucketLoad = 16;
  // The recent part takes this share of the merged codes before it is
  // merged into the shards: merging rewrites the shards, so a smaller share
  // costs more merges; the table holds 48 bytes per recent code.
  static constexpr uint64_t kRecentShare = 32;
  static constexpr uint64_t kOccupied = uint64_t{1} << 63;
  // A recent slot keeps, above the code's 56 bits at most, the filing it
  // was put in for.
  static constexpr int kFilingShift = 56;

  struct Shard {
    const uint8_t* bits = kNoEntries;    // entries of |width| bits, bucket after bucket
    const uint32_t* starts = kNoStarts;  // bucket b: entries starts[b] .. starts[b + 1] - 1
    uint64_t count = 0;                  // entries
    int bucket_bits = 0;                 // 2^bucket_bits buckets
    int width = 0;                       // bits per entry
    uint64_t recent_merged = 0;          // the recent part (by generation) whose codes are in
    LargeZeroedBlock entries_block;
    LargeZeroedBlock starts_block;
  };

  struct Filing {
    int part_first = 0;  // the part kept in the entries: groups part_first ..
    int part_groups = 0;
    int part_bits = 0;         // 4 per digit
    CodeValue below_part = 0;  // the key's groups below the part
    int key_bits = 0;          // the key, a decimal number of the other groups
    uint64_t key_mask = 0;
    int key_half = 0;
    int full_bits = 0;  // key_bits + part_bits: scrambled key and part
    Shard shards[kShards];
  };

  struct Probe {
    const Shard* shard = nullptr;
    uint64_t bucket = 0;  // in the shard
    uint64_t entry = 0;   // what an entry equal to the code holds
    size_t home = 0;      // in the recent part
  };

  // The cuts of the digit positions into three parts, lowest groups first,
  // that leave the pairs of parts as many values in the run's codes as
  // they can have: the largest part as small as it can be, counting at
  // each position the values the run's codes take there (ten, or five at a
  // keyed position where every key of the run names the same set).
  void ChooseParts(const uint8_t* keys, int key_count) {
    double bits_at[kMaxCodeLen];
    for (int g = 0; g < code_len_; ++g) bits_at[g] = std::log2(10.0);
    if (CarriesKey(code_len_) && key_count > 0) {
      for (int p = 0; p < kKeyedPositions; ++p) {
        bool same = true;
        for (int i = 1; i < key_count; ++i) same = same && ((keys[i] ^ keys[0]) >> p & 1) == 0;
        if (same) bits_at[KeyedGroup(code_len_, p)] = std::log2(static_cast<double>(kDigitsPerSet));
      }
    }
    auto bits_of = [&](int first, int end) {
      double sum = 0;
      for (int g = first; g < end; ++g) sum += bits_at[g];
      return sum;
    };
    int best_low = 0, best_high = 0;
    double best = 0;
    for (int low = 1; low + 2 <= code_len_; ++low) {
      for (int high = low + 1; high < code_len_; ++high) {
        const double largest =
            std::max({bits_of(0, low), bits_of(low, high), bits_of(high, code_len_)});
        if (best_low == 0 || largest < best - 1e-9) {
          best = largest;
          best_low = low;
          best_high = high;
        }
      }
    }
    const int firsts[kFilings] = {0, best_low, best_high};
    const int ends[kFilings] = {best_low, best_high, code_len_};
    for (int f = 0; f < kFilings; ++f) {
      Filing& filing = filings_[f];
      filing.part_first = firsts[f];
      filing.part_groups = ends[f] - firsts[f];
      filing.part_bits = 4 * filing.part_groups;
      filing.below_part = LowGroups(filing.part_first);
      const uint64_t largest_key = kPowersOfTen[code_len_ - filing.part_groups] - 1;
      int key_bits = 1;
      while ((largest_key >> key_bits) != 0) ++key_bits;
      filing.key_bits = key_bits;
      filing.key_mask = (uint64_t{1} << key_bits) - 1;
      filing.key_half = (key_bits + 1) / 2;
      filing.full_bits = key_bits + filing.part_bits;
      for (Shard& s : filing.shards) s.width = filing.full_bits - kShardBits;
    }
  }

  // The key scrambled, and the part, of |code| in |filing|: bucket and
  // entry in one. REQUIRES: the key's groups of |code| are decimal digits,
  // and |code| has nothing above code_len groups.
  uint64_t FullEntry(CodeValue code, const Filing& filing) const {
    const int above = 4 * (filing.part_first + filing.part_groups);
    const CodeValue key_groups =
        ((code >> above) << (4 * filing.part_first)) | (code & filing.below_part);
    uint64_t key = DecimalNumber(key_groups);
    // Two multiplications by odd numbers and a shift-and-xor, each a
    // bijection of key_bits bits: the leading bits depend on every digit.
    key = (key * 0x9E3779B97F4A7C15ull) & filing.key_mask;
    key ^= key >> filing.key_half;
    key = (key * 0xD6E8FEB86659FD93ull) & filing.key_mask;
    const uint64_t part = (code >> (4 * filing.part_first)) & LowGroups(filing.part_groups);
    return (key << filing.part_bits) | part;
  }

  int ShardOf(uint64_t full, const Filing& filing) const {
    return static_cast<int>(full >> (filing.full_bits - kShardBits));
  }

  size_t RecentHome(uint64_t full, const Filing& filing, int f) const {
    const uint64_t hash = MixBits((full >> filing.part_bits) ^ (static_cast<uint64_t>(f) << 58));
    return static_cast<size_t>(((hash >> 32) * recent_slots_) >> 32);
  }

  size_t NextSlot(size_t slot) const { return slot + 1 == recent_slots_ ? 0 : slot + 1; }

  // REQUIRES: as for HasNear.
  Probe ProbeOf(CodeValue code, int f) const {
    const Filing& filing = filings_[f];
    const uint64_t full = FullEntry(code, filing);
    Probe p;
    p.shard = &filing.shards[ShardOf(full, filing)];
    const int width = p.shard->width;
    p.bucket = (full >> width) & ((uint64_t{1} << p.shard->bucket_bits) - 1);
    p.entry = full & ((uint64_t{1} << width) - 1);
    p.home = RecentHome(full, filing, f);
    return p;
  }

  // True when some entry of |s| from |begin| to |end| equals |entry| in
  // its key bits and in all but at most one digit of its part.
  static bool AnyWithinOneDigit(const Shard& s, uint64_t begin, uint64_t end, uint64_t entry,
                                int part_bits) {
    const uint64_t width = static_cast<uint64_t>(s.width);
    const uint64_t mask = (uint64_t{1} << width) - 1;
    uint64_t at = begin * width;
    for (uint64_t i = begin; i < end; ++i, at += width) {
      const uint64_t diff = ((Load64(s.bits + (at >> 3)) >> (at & 7)) & mask) ^ entry;
      if ((diff >> part_bits) == 0 && WithinOneDigit(diff)) return true;
    }
    return false;
  }

  // The filings a code goes into: all three for a decimal code, the one
  // whose part holds its letter for a code with one letter group, none for
  // more letters.
  unsigned FilingsOf(CodeValue code) const {
    const LetterGroups letters = FindLetterGroups(code, code_len_);
    if (letters.count == 0) return (1u << kFilings) - 1;
    if (letters.count > 1) return 0;
    for (int f = 0; f < kFilings; ++f) {
      const Filing& filing = filings_[f];
      if (letters.position >= filing.part_first &&
          letters.position < filing.part_first + filing.part_groups) {
        return 1u << f;
      }
    }
    return 0;
  }

  void PrefetchRecent(CodeValue code) const {
    const unsigned filings = FilingsOf(code);
    for (int f = 0; f < kFilings; ++f) {
      if (filings >> f & 1) {
        PrefetchLine(recent_ + RecentHome(FullEntry(code, filings_[f]), filings_[f], f));
      }
    }
  }

  void InsertRecent(CodeValue code) {
    const unsigned filings = FilingsOf(code);
    for (int f = 0; f < kFilings; ++f) {
      if (!(filings >> f & 1)) continue;
      size_t slot = RecentHome(FullEntry(code, filings_[f]), filings_[f], f);
      while (recent_[slot] != 0) slot = NextSlot(slot);
      recent_[slot] = code | (static_cast<uint64_t>(f) << kFilingShift) | kOccupied;
    }
    ++recent_count_;
  }

  void AllocateRecent(uint64_t limit) {
    // Three entries per code, at most half the slots in use.
    recent_block_ = LargeZeroedBlock(RecentSlotsFor(limit) * sizeof(uint64_t));
    recent_ = static_cast<uint64_t*>(recent_block_.data());
    recent_slots_ = RecentSlotsFor(limit);
    recent_limit_ = limit;
    recent_count_ = 0;
  }
  static size_t RecentSlotsFor(uint64_t limit) { return static_cast<size_t>(2 * kFilings * limit); }

  // Puts the recent codes and |count| codes from |batch| into the shards,
  // then starts an empty recent part. Whatever throws, the index still
  // answers for every code of the recent part and earlier: a shard is
  // replaced only once its new block is complete, it remembers which
  // recent part it holds (a merge tried again skips it), and the recent
  // part is dropped only at the end.
  void Merge(const CodeValue* batch, uint64_t count) {
    const uint64_t merged = merged_codes_ + recent_count_ + count;
    const uint64_t next_limit = std::max<uint64_t>(min_recent_, merged / kRecentShare);
    LargeZeroedBlock next_recent(RecentSlotsFor(next_limit) * sizeof(uint64_t));
    for (int f = 0; f < kFilings; ++f) MergeFiling(f, batch, count);
    recent_block_ = std::move(next_recent);
    recent_ = static_cast<uint64_t*>(recent_block_.data());
    recent_slots_ = RecentSlotsFor(next_limit);
    recent_limit_ = next_limit;
    recent_count_ = 0;
    ++recent_generation_;
    merged_codes_ = merged;
  }

  void MergeFiling(int f, const CodeValue* batch, uint64_t count) {
    Filing& filing = filings_[f];
    // The new entries of each shard: a counting pass, then the full entries
    // scattered by shard.
    auto each_new = [&](auto&& take) {
      for (size_t slot = 0; slot < recent_slots_; ++slot) {
        const uint64_t held = recent_[slot];
        if (held == 0 || static_cast<int>((held & ~kOccupied) >> kFilingShift) != f) continue;
        const uint64_t full = FullEntry(held & code_mask_, filing);
        const int shard = ShardOf(full, filing);
        if (filing.shards[shard].recent_merged != recent_generation_ + 1) take(shard, full);
      }
      for (uint64_t i = 0; i < count; ++i) {
        const CodeValue code = batch[i] & code_mask_;
        if (!(FilingsOf(code) >> f & 1)) continue;
        const uint64_t full = FullEntry(code, filing);
        take(ShardOf(full, filing), full);
      }
    };
    uint64_t starts[kShards + 1] = {};
    each_new([&](int shard, uint64_t) { ++starts[shard + 1]; });
    uint64_t largest = 0;
    for (int k = 0; k < kShards; ++k) {
      largest = std::max(largest, starts[k + 1]);
      starts[k + 1] += starts[k];
    }
    // The grouped entries, then room to sort the largest shard's by bucket.
    LargeZeroedBlock grouped_block((starts[kShards] + largest) * sizeof(uint64_t));
    uint64_t* grouped = static_cast<uint64_t*>(grouped_block.data());
    {
      uint64_t cursor[kShards];
      std::copy(starts, starts + kShards, cursor);
      each_new([&](int shard, uint64_t full) { grouped[cursor[shard]++] = full; });
    }
    for (int k = 0; k < kShards; ++k) {
      Shard& s = filing.shards[k];
      if (s.recent_merged == recent_generation_ + 1 && starts[k + 1] == starts[k]) continue;
      MergeShard(filing, &s, grouped + starts[k], starts[k + 1] - starts[k],
                 grouped + starts[kShards]);
      s.recent_merged = recent_generation_ + 1;
    }
  }

  // Builds shard |s| anew with |count| more full entries, its buckets split
  // where it has grown past kBucketLoad entries per bucket, then puts it in
  // place of the old. |sorted| has room for |count| entries.
  void MergeShard(const Filing& filing, Shard* s, const uint64_t* added, uint64_t count,
                  uint64_t* sorted) {
    if (count == 0) return;
    const uint64_t total = s->count + count;
    const int most_bucket_bits = filing.key_bits - kShardBits;
    int bucket_bits = s->bucket_bits;
    while (bucket_bits < most_bucket_bits && total > (kBucketLoad << bucket_bits)) ++bucket_bits;
    const int width = filing.full_bits - kShardBits - bucket_bits;
    const uint64_t buckets = uint64_t{1} << bucket_bits;
    const uint64_t entry_mask = (uint64_t{1} << width) - 1;

    LargeZeroedBlock starts_block((buckets + 1) * sizeof(uint32_t));
    uint32_t* starts = static_cast<uint32_t*>(starts_block.data());
    LargeZeroedBlock entries_block((total * static_cast<uint64_t>(width) + 7) / 8 + kEntryPadding);
    // The added entries by bucket: counted, then placed, after which
    // starts[b] is where bucket b's added entries end.
    for (uint64_t i = 0; i < count; ++i) ++starts[((added[i] >> width) & (buckets - 1)) + 1];
    for (uint64_t b = 0; b < buckets; ++b) starts[b + 1] += starts[b];
    for (uint64_t i = 0; i < count; ++i) {
      sorted[starts[(added[i] >> width) & (buckets - 1)]++] = added[i];
    }

    BitWriter out(static_cast<uint8_t*>(entries_block.data()));
    uint64_t written = 0;
    uint64_t added_begin = 0;
    // Bucket b's added entries, after its old ones; starts[b] becomes where
    // the bucket begins.
    auto put_added = [&](uint64_t b) {
      const uint64_t added_end = starts[b];
      for (uint64_t i = added_begin; i < added_end; ++i) out.Put(sorted[i] & entry_mask, width);
      written += added_end - added_begin;
      added_begin = added_end;
    };
    const uint64_t old_width = static_cast<uint64_t>(s->width);
    const int split = bucket_bits - s->bucket_bits;
    if (split == 0) {
      for (uint64_t b = 0; b < buckets; ++b) {
        const uint64_t first = s->starts[b];
        const uint64_t old = s->starts[b + 1] - first;
        const uint64_t begin = written;
        out.Copy(s->bits, first * old_width, old * old_width);
        written += old;
        put_added(b);
        starts[b] = static_cast<uint32_t>(begin);
      }
    } else {
      // Each old bucket splits into 2^split new ones, told apart by the
      // leading bits of its entries: sorted by value, they come in the
      // new buckets' order.
      std::vector<uint64_t> old_entries;
      const uint64_t old_buckets = uint64_t{1} << s->bucket_bits;
      const uint64_t old_mask = (uint64_t{1} << old_width) - 1;
      for (uint64_t ob = 0; ob < old_buckets; ++ob) {
        old_entries.clear();
        for (uint64_t i = s->starts[ob], at = i * old_width; i < s->starts[ob + 1];
             ++i, at += old_width) {
          old_entries.push_back((Load64(s->bits + (at >> 3)) >> (at & 7)) & old_mask);
        }
        std::sort(old_entries.begin(), old_entries.end());
        size_t next_old = 0;
        for (uint64_t child = 0; child < (uint64_t{1} << split); ++child) {
          const uint64_t b = (ob << split) | child;
          const uint64_t begin = written;
          for (; next_old < old_entries.size() && (old_entries[next_old] >> width) == child;
               ++next_old) {
            out.Put(old_entries[next_old] & entry_mask, width);
            ++written;
          }
          put_added(b);
          starts[b] = static_cast<uint32_t>(begin);
        }
      }
    }
    starts[buckets] = static_cast<uint32_t>(written);
    out.Finish();
    // Nothing below throws: the shard changes all at once.
    s->entries_block = std::move(entries_block);
    s->starts_block = std::move(starts_block);
    s->bits = static_cast<const uint8_t*>(s->entries_block.data());
    s->starts = static_cast<const uint32_t*>(s->starts_block.data());
    s->count = total;
    s->bucket_bits = bucket_bits;
    s->width = width;
  }

  int code_len_;
  CodeValue code_mask_;
  uint64_t min_recent_;
  Filing filings_[kFilings];

  LargeZeroedBlock recent_block_;
  uint64_t* recent_ = nullptr;
  size_t recent_slots_ = 0;
  uint64_t recent_limit_ = 0;
  uint64_t recent_count_ = 0;
  // Counts the recent parts merged; a shard whose recent_merged is one
  // more holds the codes of the recent part now in use.
  uint64_t recent_generation_ = 0;
  uint64_t merged_codes_ = 0;
};

}  // namespace

std::unique_ptr<DistanceIndex> MakePartPairsIndex(int code_len, const uint8_t* keys, int key_count,
                                                  uint32_t first_merge_after) {
  return std::make_unique<PartPairsIndex>(code_len, keys, key_count, first_merge_after);
}

}  // namespace codepregen
