#include "generation/index/part_pairs_index.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CODEPREGEN_AVX2_SCAN 1
#endif

#include "generation/keyed_digit_sets.h"
#include "generation/prefetch.h"
#include "generation/run_each_on_own_thread.h"
#include "platform/large_memory.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the entries are read and written as little-endian words"
#endif

namespace codepregen {
namespace {

// Padding after the last entry: a scan reads whole vectors of eight
// entries from a bucket's first on.
constexpr size_t kEntryPadding = 32;
const uint8_t kNoEntries[kEntryPadding] = {};
const uint32_t kNoStarts[2] = {0, 0};

inline uint32_t Load32(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// An entry is 3 or 4 bytes (its lane), little-endian, the bits above its
// width zero.
inline uint32_t LaneMask(int lane) { return lane == 3 ? 0xFFFFFFu : 0xFFFFFFFFu; }

// True when some of the |count| entries from |first| on equals |entry| in
// its bits above |part_bits| and in all but at most one digit below.
bool AnyWithinOneDigitPlain(const uint8_t* first, uint64_t count, int lane, uint32_t entry,
                            int part_bits) {
  const uint32_t mask = LaneMask(lane);
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t diff = (Load32(first + i * static_cast<uint64_t>(lane)) & mask) ^ entry;
    if ((diff >> part_bits) == 0 && WithinOneDigit(diff)) return true;
  }
  return false;
}

#if defined(CODEPREGEN_AVX2_SCAN)
// The same, eight entries per step, on processors with AVX2 (checked when
// the program starts): a bucket of a large index holds some fifteen.
__attribute__((target("avx2"))) bool AnyWithinOneDigitAvx2(const uint8_t* first, uint64_t count,
                                                           int lane, uint32_t entry,
                                                           int part_bits) {
  const __m256i wanted = _mm256_set1_epi32(static_cast<int>(entry));
  const __m128i part_shift = _mm_cvtsi32_si128(part_bits);
  const __m256i low_bits = _mm256_set1_epi32(0x11111111);
  const __m256i one = _mm256_set1_epi32(1);
  // Four entries of three bytes in each half of the vector, each widened
  // to four bytes.
  const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1,
                                         2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  for (uint64_t i = 0; i < count; i += 8) {
    const uint8_t* at = first + i * static_cast<uint64_t>(lane);
    __m256i v;
    if (lane == 3) {
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12));
      v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), widen);
    } else {
      v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    const __m256i diff = _mm256_xor_si256(v, wanted);
    __m256i folded = _mm256_or_si256(diff, _mm256_srli_epi32(diff, 1));
    folded = _mm256_and_si256(_mm256_or_si256(folded, _mm256_srli_epi32(folded, 2)), low_bits);
    const __m256i second = _mm256_and_si256(folded, _mm256_sub_epi32(folded, one));
    const __m256i bad = _mm256_or_si256(second, _mm256_srl_epi32(diff, part_shift));
    unsigned hits = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(bad, _mm256_setzero_si256()))));
    if (count - i < 8) hits &= (1u << (count - i)) - 1;
    if (hits != 0) return true;
  }
  return false;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

bool AnyWithinOneDigit(const uint8_t* first, uint64_t count, int lane, uint32_t entry,
                       int part_bits) {
#if defined(CODEPREGEN_AVX2_SCAN)
  if (kHasAvx2) return AnyWithinOneDigitAvx2(first, count, lane, entry, part_bits);
#endif
  return AnyWithinOneDigitPlain(first, count, lane, entry, part_bits);
}

// The scrambling's multipliers, and their inverses modulo 2^64 (so also
// modulo 2^key_bits).
constexpr uint64_t kFirstMultiplier = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kSecondMultiplier = 0xD6E8FEB86659FD93ull;
constexpr uint64_t InverseOf(uint64_t odd) {
  uint64_t inverse = odd;  // right in the lowest 3 bits; each step doubles that
  for (int step = 0; step < 5; ++step) inverse *= 2 - odd * inverse;
  return inverse;
}
constexpr uint64_t kInverseOfFirst = InverseOf(kFirstMultiplier);
constexpr uint64_t kInverseOfSecond = InverseOf(kSecondMultiplier);
static_assert(kFirstMultiplier * kInverseOfFirst == 1 && kSecondMultiplier * kInverseOfSecond == 1,
              "the scrambling can be undone");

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
// leading six bits pick one of 64 shards; each shard's buckets lie in
// order, each bucket's entries together, with a directory of where each
// bucket starts. Neighbouring shards share one block of memory (a
// stretch) while they are small, so that every block is a few megabytes
// at least and large pages back it: the look-ups read at random places,
// and with small pages nearly each read would also miss the address
// translation cache. When a shard grows its buckets are split (one more
// bit of the key goes from the entries to the bucket number), so that they
// hold at most kBucketLoad entries on average, or more buckets where that
// makes the shard smaller: an entry takes 4 bytes while it needs more than
// 24 bits, 3 bytes below. At 10^9 codes of 14 digits, 3 bytes: 9 bytes per
// code and the directories.
//
// A stored code with one letter group (a hexadecimal PIN) is near a
// decimal candidate only where the letter is the differing digit: it is
// filed only in the filing whose part holds the letter, whose key is then
// decimal. Two letters: filed nowhere.
//
// New codes go first into a small open-addressing table of whole codes
// (the recent part); when it is full, its codes are merged into the
// stretches one stretch at a time, so the memory held at any moment exceeds
// the result by one stretch (two while a stretch is split) at most.
class PartPairsIndex final : public DistanceIndex {
 public:
  PartPairsIndex(int code_len, const uint8_t* keys, int key_count, uint32_t first_merge_after,
                 MemoryBudget* budget)
      : budget_(budget),
        code_len_(code_len),
        code_mask_(LowGroups(code_len)),
        min_recent_(first_merge_after < 1 ? 1 : first_merge_after) {
    ChooseParts(keys, key_count);
  }
  PartPairsIndex(const PartPairsIndex&) = delete;
  PartPairsIndex& operator=(const PartPairsIndex&) = delete;

  void Add(const CodeValue* codes, uint32_t slot) override {
    if (recent_count_ == recent_limit_) Merge(nullptr, 0);
    if (recent_block_.size() == 0) AllocateRecent();
    InsertRecent(codes[slot] & code_mask_);
  }

  // A batch that fits the recent part goes there; a larger one is merged
  // into the stretches with the recent codes; one that is a large share of
  // all codes (a code list file loaded at the start, a check's records) is
  // filed as AddRereadable files it, read twice where it lies: a merge holds
  // 8 bytes per code it adds in each filing, which for a whole list would
  // pass the index itself.
  void AddRange(const CodeValue* codes, uint32_t first, uint32_t count) override {
    if (count <= recent_limit_ - recent_count_) {
      if (count == 0) return;
      if (recent_block_.size() == 0) AllocateRecent();
      constexpr uint32_t kAhead = 8;
      for (uint32_t i = 0; i < count; ++i) {
        if (i + kAhead < count) PrefetchRecent(codes[first + i + kAhead] & code_mask_);
        InsertRecent(codes[first + i] & code_mask_);
      }
      return;
    }
    const uint64_t total = merged_codes_ + recent_count_ + count;
    if (count <= std::max<uint64_t>(recent_limit_, total / kFiledWholeShare)) {
      Merge(codes + first, count);
      return;
    }
    AddRereadable(count, [&](const CodeStretchTaker& take) { take(codes + first, count); });
  }

  bool HasNear(const CodeValue*, CodeValue candidate) const override {
    if (LookAhead* ahead = Find(candidate)) {
      if (!ahead->buckets_read) ReadBuckets(ahead);
      return Test(*ahead, candidate);
    }
    // Asked without looking ahead: every read that does not depend on
    // another is still asked for first, so that their cache misses overlap.
    LookAhead alone;
    Fill(candidate, &alone);
    ReadBuckets(&alone);
    return Test(alone, candidate);
  }

  void Prefetch(CodeValue candidate) const override {
    // The candidate's two places, the one filled longer ago: it is no
    // longer in flight.
    const size_t place = PlaceOf(candidate);
    LookAhead& first = look_ahead_[place];
    LookAhead& second = look_ahead_[place ^ 1];
    LookAhead& ahead = first.filled <= second.filled ? first : second;
    ahead.filled = ++look_aheads_;
    Fill(candidate, &ahead);
  }

  // The three buckets, found in the directory entries asked for above.
  void PrefetchMatches(const CodeValue*, CodeValue candidate) const override {
    LookAhead* ahead = Find(candidate);
    if (ahead && !ahead->buckets_read) ReadBuckets(ahead);
  }

  // Splits the buckets now as far as |count| codes will split them, so
  // that merges up to that many keep the buckets as they are (the quicker
  // merge) and shards are grouped for their final size.
  void Reserve(const CodeValue*, uint64_t count) override {
    for (Filing& filing : filings_) {
      filing.reserved_bits = std::max(
          filing.reserved_bits, BucketBitsFor(filing, count / static_cast<uint64_t>(kShards), 0));
      filing.reserved_entries = std::max(filing.reserved_entries, count);
    }
  }

  // A list too large for the recent part is filed once, in place: a first
  // reading counts each bucket's entries, the stretches are made at their
  // final sizes, and a second reading puts every entry straight into its
  // place. Nothing is copied or merged again, and the only memory beside
  // the result is the counts (4 bytes per bucket) and a chunk's scratch
  // (32 MB at most). The index answers as before until all of it is in
  // place.
  void AddRereadable(uint64_t count, const RereadableCodes& codes) override {
    if (count <= recent_limit_ - recent_count_) {
      DistanceIndex::AddRereadable(count, codes);
      return;
    }
    const uint64_t total = merged_codes_ + recent_count_ + count;
    Reserve(nullptr, total);
    Build builds[kFilings];
    for (int f = 0; f < kFilings; ++f) StartBuild(f, total, &builds[f]);
    // The filings are independent, each in its own memory: each is filed on
    // a thread of its own, a reading's stretch at a time. Its scratch is
    // its own too.
    Scratch scratches[kFilings];
    // A small list is taken in small chunks: its scratch then stays a small
    // share of it.
    const uint64_t chunk = std::min(kChunkCodes, std::max<uint64_t>(uint64_t{1} << 16, count / 32));
    for (Scratch& scratch : scratches) {
      scratch.chunk = chunk;
      scratch.block = LargeZeroedBlock(2 * scratch.chunk * sizeof(uint64_t), budget_);
      scratch.in_order = static_cast<uint64_t*>(scratch.block.data());
      scratch.by_shard = scratch.in_order + scratch.chunk;
    }

    // The codes held now, then the new ones, counted; then the same again,
    // placed.
    auto each_held = [&](int f, auto visit) {
      const uint64_t merging = recent_generation_ + 1;
      const Filing& filing = filings_[f];
      ForEachStoredBucket(filing, [&](const Shard& s, uint64_t bucket_bits) {
        const uint64_t b = bucket_bits & s.bucket_mask;
        for (uint64_t i = s.starts[b]; i < s.starts[b + 1]; ++i) {
          const uint64_t entry =
              Load32(s.entries + i * static_cast<uint64_t>(s.lane)) & LaneMask(s.lane);
          visit((bucket_bits << s.width) | entry);
        }
        return true;
      });
      for (size_t slot = 0; slot < recent_slots_; ++slot) {
        const uint64_t held = recent_[slot];
        if (held == 0 || static_cast<int>((held & ~kOccupied) >> kFilingShift) != f) continue;
        const uint64_t full = FullEntry(held & code_mask_, filing);
        // Put in its shard already by a merge that failed later.
        if (filing.shards[ShardOf(full, filing)].recent_merged == merging) continue;
        visit(full);
      }
    };
    RunEachOnOwnThread(kFilings, [&](int f) {
      Build* build = &builds[f];
      each_held(f, [build](uint64_t full) { ++build->counts[full >> build->width]; });
    });
    uint64_t yielded = 0;
    codes([&](const CodeValue* stretch, uint64_t stretch_count) {
      RunEachOnOwnThread(kFilings, [&](int f) {
        ForEachFullEntry<0>(
            f, stretch, stretch_count, &builds[f], &scratches[f],
            [](Build* build, uint64_t full) { ++build->counts[full >> build->width]; });
      });
      yielded += stretch_count;
    });
    if (yielded != count) throw std::logic_error("a reading of other codes than promised");
    for (int f = 0; f < kFilings; ++f) MakeStretches(&builds[f]);
    RunEachOnOwnThread(kFilings, [&](int f) {
      Build* build = &builds[f];
      each_held(f, [this, build](uint64_t full) { Place(build, full); });
    });
    yielded = 0;
    codes([&](const CodeValue* stretch, uint64_t stretch_count) {
      RunEachOnOwnThread(kFilings, [&](int f) {
        ForEachFullEntry<kPlaceAhead>(f, stretch, stretch_count, &builds[f], &scratches[f],
                                      [this](Build* build, uint64_t full) { Place(build, full); });
      });
      yielded += stretch_count;
    });
    if (yielded != count) throw std::logic_error("a reading of other codes than promised");
    for (int f = 0; f < kFilings; ++f) CheckPlaced(builds[f]);

    // Nothing below throws: the filings change all at once.
    ++version_;
    for (int f = 0; f < kFilings; ++f) InstallBuild(f, &builds[f]);
    DropRecent();
    recent_limit_ = std::max<uint64_t>(min_recent_, total / kRecentShare);
    ++recent_generation_;
    merged_codes_ = total;
  }

  bool FindCodesNearOthers(uint64_t most, std::vector<CodeValue>* found) override {
    // Every code in the stretches, where two codes within one digit of each
    // other share a bucket in one filing at least. The filings are walked
    // each on a thread of its own, each listing into its own list, and the
    // lists joined in the filings' order.
    if (recent_count_ > 0) Merge(nullptr, 0);
    std::vector<CodeValue> listed[kFilings];
    std::atomic<uint64_t> listed_in_all{found->size()};
    std::atomic<bool> too_many{false};
    RunEachOnOwnThread(kFilings, [&](int f) {
      const Filing& filing = filings_[f];
      std::vector<uint32_t> bucket;
      ForEachStoredBucket(filing, [&](const Shard& s, uint64_t bucket_bits) {
        const uint64_t b = bucket_bits & s.bucket_mask;
        bucket.clear();
        for (uint64_t i = s.starts[b]; i < s.starts[b + 1]; ++i) {
          bucket.push_back(Load32(s.entries + i * static_cast<uint64_t>(s.lane)) &
                           LaneMask(s.lane));
        }
        const size_t before = listed[f].size();
        ForEachNearInBucket(&bucket, filing.part_bits, [&](uint32_t entry) {
          listed[f].push_back(CodeOfEntry(filing, (bucket_bits << s.width) | entry));
        });
        if (listed[f].size() > before &&
            listed_in_all.fetch_add(listed[f].size() - before) + (listed[f].size() - before) >
                most) {
          too_many = true;
        }
        return !too_many;
      });
    });
    if (too_many) return false;
    for (const std::vector<CodeValue>& of_filing : listed) {
      found->insert(found->end(), of_filing.begin(), of_filing.end());
    }
    return true;
  }

  bool ReadsStoredCodes() const override { return false; }
  size_t MemoryBytes() const override {
    size_t bytes = recent_block_.size();
    for (const Filing& filing : filings_) {
      for (const Stretch& stretch : filing.stretches) bytes += stretch.block.size();
    }
    return bytes;
  }

 private:
  static constexpr int kFilings = 3;
  static constexpr int kShardBits = 6;
  static constexpr int kShards = 1 << kShardBits;
  // Entries per bucket, on average, that a shard's growth splits its
  // buckets beyond: more costs a longer scan per candidate, fewer a larger
  // directory (4 bytes per bucket).
  static constexpr uint64_t kBucketLoad = 16;
  // The widest entry, and the width below which an entry takes a byte
  // less.
  static constexpr int kWidestEntry = 32;
  static constexpr int kNarrowEntry = 24;
  // Shards share a block until it would pass this size.
  static constexpr uint64_t kStretchBytes = uint64_t{8} << 20;
  // The recent part takes this share of the merged codes before it is
  // merged into the stretches: merging rewrites them, so a smaller share
  // costs more merges; the table holds 48 bytes per recent code, 1 byte
  // per code of the index at this share.
  static constexpr uint64_t kRecentShare = 48;
  // A batch of more than this share of all codes is filed whole rather
  // than merged: a merge's scratch is then 1 byte per code of the index at
  // most.
  static constexpr uint64_t kFiledWholeShare = 8;
  static constexpr uint64_t kOccupied = uint64_t{1} << 63;
  // A recent slot keeps, above the code's 56 bits at most, the filing it
  // was put in for.
  static constexpr int kFilingShift = 56;
  // Candidates looked ahead whose keys are kept, each in one of two
  // places of its own: eight times those in flight.
  static constexpr int kLookAheadBits = 6;

  // What a look-up reads of one shard.
  struct Shard {
    const uint32_t* starts = kNoStarts;   // bucket b: entries starts[b] .. starts[b + 1] - 1
    const uint8_t* entries = kNoEntries;  // of the shard's stretch, |lane| bytes each
    uint64_t bucket_mask = 0;             // 2^bucket_bits - 1
    int bucket_bits = 0;
    int width = 0;     // bits of an entry that count
    int lane = 4;      // bytes of an entry
    int stretch = -1;  // the stretch holding it; -1 while empty
    // The recent part (by generation) whose codes are in.
    uint64_t recent_merged = 0;

    uint64_t Entries() const { return starts[bucket_mask + 1] - starts[0]; }
  };

  // A block of memory holding shards: the directory of each, one after
  // another, then their entries. Freed when no shard is left in it.
  struct Stretch {
    LargeZeroedBlock block;
    int shards = 0;
  };

  struct Filing {
    int part_first = 0;  // the part kept in the entries: groups part_first ..
    int part_groups = 0;
    int part_bits = 0;  // 4 per digit
    CodeValue part_mask = 0;
    CodeValue below_part = 0;  // the key's groups below the part
    int above_part = 0;        // 4 * (part_first + part_groups)
    int key_bits = 0;          // the key, a decimal number of the other groups
    uint64_t key_mask = 0;
    int key_half = 0;
    int full_bits = 0;  // key_bits + part_bits: scrambled key and part
    int shard_shift = 0;
    // What Reserve asked for: the least bucket bits, the entries the
    // stretches are sized for.
    int reserved_bits = 0;
    uint64_t reserved_entries = 0;
    Shard shards[kShards];
    std::vector<Stretch> stretches;
  };

  // A candidate's bucket in one filing.
  struct Where {
    const Shard* shard = nullptr;
    uint64_t bucket = 0;  // in the shard
    uint32_t entry = 0;   // what an entry equal to the candidate holds
    int lane = 4;
    const uint8_t* first = nullptr;  // the bucket's entries, once read
    uint64_t begin = 0;
    uint64_t end = 0;
  };

  // What a candidate looked up ahead keeps between the steps (Prefetch,
  // PrefetchMatches, HasNear), so that its keys are computed once: valid
  // while the stretches and the recent part's size stay as they were.
  struct LookAhead {
    CodeValue candidate = ~CodeValue{0};  // no candidate has all bits set
    uint64_t version = 0;
    uint64_t filled = 0;  // the Prefetch that filled it, counted from 1
    bool buckets_read = false;
    Where where[kFilings];
    size_t home[kFilings] = {};
  };

  // Calls |visit| with each bucket of |filing|'s stored shards and the
  // bucket's bits of a full entry (shard, then bucket), in order, until it
  // returns false. False when a visit did.
  template <typename Visit>
  static bool ForEachStoredBucket(const Filing& filing, Visit visit) {
    for (int k = 0; k < kShards; ++k) {
      const Shard& s = filing.shards[k];
      if (s.stretch < 0) continue;
      for (uint64_t b = 0; b <= s.bucket_mask; ++b) {
        const uint64_t bucket_bits = (static_cast<uint64_t>(k) << s.bucket_bits) | b;
        if (!visit(s, bucket_bits)) return false;
      }
    }
    return true;
  }

  // One filing built whole (AddRereadable): every shard's buckets split
  // alike, the shards grouped into stretches as a merge groups them.
  struct Build {
    int bucket_bits = 0;
    int width = 0;  // full >> width: the bucket counted from shard 0's first
    int lane = 4;
    int per_stretch_bits = 0;  // log2 of the shards per stretch
    // Entries per bucket; then, once the stretches are made, where the
    // bucket's next entry goes in its stretch.
    LargeZeroedBlock count_block;
    uint32_t* counts = nullptr;
    std::vector<Stretch> stretches;
    uint64_t stretch_entries[kShards] = {};
    uint8_t* stretch_out[kShards] = {};
    uint64_t directory_bytes = 0;
  };

  // Codes taken from a reading at a time, at most, and the scratch for
  // their entries in one filing: 32 MB.
  static constexpr uint64_t kChunkCodes = uint64_t{1} << 21;
  // A shard's entries of a chunk are put in the order of this many leading
  // bits of their buckets.
  static constexpr int kSubGroupBits = 8;
  struct Scratch {
    uint64_t chunk = 0;
    LargeZeroedBlock block;
    uint64_t* in_order = nullptr;
    uint64_t* by_shard = nullptr;
  };

  void StartBuild(int f, uint64_t total, Build* build) const {
    const Filing& filing = filings_[f];
    build->bucket_bits =
        BucketBitsFor(filing, total / static_cast<uint64_t>(kShards), filing.reserved_bits);
    build->width = filing.shard_shift - build->bucket_bits;
    build->lane = LaneFor(build->width);
    int per_stretch = kShards;
    while (per_stretch > 1 &&
           total * 4 > kStretchBytes * static_cast<uint64_t>(kShards / per_stretch)) {
      per_stretch /= 2;
    }
    while ((1 << build->per_stretch_bits) < per_stretch) ++build->per_stretch_bits;
    const uint64_t buckets = static_cast<uint64_t>(kShards) << build->bucket_bits;
    build->count_block = LargeZeroedBlock((buckets + 1) * sizeof(uint32_t), budget_);
    build->counts = static_cast<uint32_t*>(build->count_block.data());
  }

  // Calls |use| with |build| and the full entry of each of the |count|
  // codes that goes into filing |f|, a chunk of codes at a time. A chunk's
  // entries are put in order by shard, and for placing also within each
  // shard by the leading bits of the bucket: the counts and places sought
  // then lie in one shard after another (and the places a few kilobytes
  // ahead of one another) rather than anywhere in the filing's gigabytes,
  // where nearly every access would also miss the address translation
  // cache.
  template <uint64_t kPlaceAhead, typename Use>
  void ForEachFullEntry(int f, const CodeValue* codes, uint64_t count, Build* build,
                        Scratch* scratch, Use use) const {
    const Filing& filing = filings_[f];
    const int sub_bits = std::min(build->bucket_bits, kSubGroupBits);
    const int sub_shift = filing.shard_shift - sub_bits;
    const uint64_t sub_mask = (uint64_t{1} << sub_bits) - 1;
    uint64_t* const in_order = scratch->in_order;
    uint64_t* const by_shard = scratch->by_shard;
    for (uint64_t at = 0; at < count; at += scratch->chunk) {
      const uint64_t chunk = std::min(scratch->chunk, count - at);
      uint64_t in_shard[kShards + 1] = {};
      uint64_t taken = 0;
      for (uint64_t i = 0; i < chunk; ++i) {
        const CodeValue code = codes[at + i] & code_mask_;
        if (!(FilingsOf(code) >> f & 1)) continue;
        const uint64_t full = FullEntry(code, filing);
        in_order[taken++] = full;
        ++in_shard[ShardOf(full, filing) + 1];
      }
      for (int k = 0; k < kShards; ++k) in_shard[k + 1] += in_shard[k];
      uint64_t shard_begins[kShards + 1];
      std::memcpy(shard_begins, in_shard, sizeof(shard_begins));
      for (uint64_t i = 0; i < taken; ++i) {
        by_shard[in_shard[ShardOf(in_order[i], filing)]++] = in_order[i];
      }
      // Back into the first array, each shard's by the bucket's leading
      // bits: for the places alone. Counting, the sort cost more than it
      // spared.
      for (int k = 0; k < kShards && kPlaceAhead > 0; ++k) {
        const uint64_t begin = shard_begins[k];
        const uint64_t end = shard_begins[k + 1];
        uint64_t in_sub[(1 << kSubGroupBits) + 1];
        std::fill(in_sub, in_sub + sub_mask + 2, uint64_t{0});
        for (uint64_t i = begin; i < end; ++i)
          ++in_sub[((by_shard[i] >> sub_shift) & sub_mask) + 1];
        in_sub[0] = begin;
        for (uint64_t sub = 0; sub <= sub_mask; ++sub) in_sub[sub + 1] += in_sub[sub];
        for (uint64_t i = begin; i < end; ++i) {
          in_order[in_sub[(by_shard[i] >> sub_shift) & sub_mask]++] = by_shard[i];
        }
      }
      // The counts asked for well ahead, the place an entry goes (found in
      // its count) a little ahead: misses asked for together overlap.
      const uint64_t* ordered = kPlaceAhead > 0 ? in_order : by_shard;
      for (uint64_t i = 0; i < taken; ++i) {
        if (i + kCountAhead < taken) {
          PrefetchLine(build->counts + (ordered[i + kCountAhead] >> build->width));
        }
        if (kPlaceAhead > 0 && i + kPlaceAhead < taken) {
          PrefetchPlace(*build, ordered[i + kPlaceAhead]);
        }
        use(build, ordered[i]);
      }
    }
  }

  // The stretches at their final sizes, each with its directory; the
  // counts become where each bucket's entries go.
  void MakeStretches(Build* build) const {
    const uint64_t per_stretch = uint64_t{1} << build->per_stretch_bits;
    const uint64_t stretch_buckets = per_stretch << build->bucket_bits;
    build->directory_bytes = ((stretch_buckets + 1) * sizeof(uint32_t) + 63) / 64 * 64;
    for (uint64_t first = 0; first < static_cast<uint64_t>(kShards); first += per_stretch) {
      uint32_t* counts = build->counts + (first << build->bucket_bits);
      uint64_t entries = 0;
      for (uint64_t b = 0; b < stretch_buckets; ++b) entries += counts[b];
      // A stretch's entries are counted in 32 bits: at most a 64th of a
      // table's codes when stretches hold one shard each.
      if (entries > UINT32_MAX) throw std::logic_error("a stretch of more entries than it counts");
      Stretch stretch;
      stretch.block = LargeZeroedBlock(
          build->directory_bytes + entries * static_cast<uint64_t>(build->lane) + kEntryPadding,
          budget_);
      stretch.shards = static_cast<int>(per_stretch);
      uint32_t* starts = static_cast<uint32_t*>(stretch.block.data());
      uint32_t begin = 0;
      for (uint64_t b = 0; b < stretch_buckets; ++b) {
        starts[b] = begin;
        begin += counts[b];
        counts[b] = starts[b];
      }
      starts[stretch_buckets] = begin;
      const size_t index = build->stretches.size();
      build->stretch_entries[index] = entries;
      build->stretch_out[index] =
          static_cast<uint8_t*>(stretch.block.data()) + build->directory_bytes;
      build->stretches.push_back(std::move(stretch));
    }
  }

  static constexpr uint64_t kCountAhead = 16;
  static constexpr uint64_t kPlaceAhead = 8;
  static void PrefetchPlace(const Build& build, uint64_t full) {
    const uint64_t bucket = full >> build.width;
    const uint64_t stretch = bucket >> (build.per_stretch_bits + build.bucket_bits);
    PrefetchLine(build.stretch_out[stretch] +
                 build.counts[bucket] * static_cast<uint64_t>(build.lane));
  }

  // Puts |full| into the next free place of its bucket. A reading that
  // yields other codes than the first could overfill a bucket: it stays
  // within its stretch here, and CheckPlaced finds it.
  void Place(Build* build, uint64_t full) const {
    const uint64_t bucket = full >> build->width;
    const uint64_t stretch = bucket >> (build->per_stretch_bits + build->bucket_bits);
    const uint64_t at = build->counts[bucket];
    if (at >= build->stretch_entries[stretch]) {
      throw std::logic_error("a reading of other codes than promised");
    }
    build->counts[bucket] = static_cast<uint32_t>(at + 1);
    const uint32_t entry =
        static_cast<uint32_t>(full) & static_cast<uint32_t>((uint64_t{1} << build->width) - 1);
    uint8_t* out = build->stretch_out[stretch] + at * static_cast<uint64_t>(build->lane);
    // Never more than the lane: the next entry may be in place already.
    if (build->lane == 3) {
      std::memcpy(out, &entry, 3);
    } else {
      std::memcpy(out, &entry, 4);
    }
  }

  // Every bucket exactly full: each reading yielded the same entries.
  static void CheckPlaced(const Build& build) {
    const uint64_t per_stretch = uint64_t{1} << build.per_stretch_bits;
    const uint64_t stretch_buckets = per_stretch << build.bucket_bits;
    for (size_t index = 0; index < build.stretches.size(); ++index) {
      const uint32_t* starts = static_cast<const uint32_t*>(build.stretches[index].block.data());
      const uint32_t* placed = build.counts + (index * stretch_buckets);
      for (uint64_t b = 0; b < stretch_buckets; ++b) {
        if (placed[b] != starts[b + 1]) {
          throw std::logic_error("a reading of other codes than promised");
        }
      }
    }
  }

  // The built filing in place of the old, whose stretches are freed.
  void InstallBuild(int f, Build* build) {
    Filing& filing = filings_[f];
    filing.stretches = std::move(build->stretches);
    const uint64_t per_stretch = uint64_t{1} << build->per_stretch_bits;
    for (int k = 0; k < kShards; ++k) {
      Shard& s = filing.shards[k];
      const size_t index = static_cast<size_t>(k) >> build->per_stretch_bits;
      const Stretch& placed = filing.stretches[index];
      s.starts = static_cast<const uint32_t*>(placed.block.data()) +
                 ((static_cast<uint64_t>(k) & (per_stretch - 1)) << build->bucket_bits);
      s.entries = static_cast<const uint8_t*>(placed.block.data()) + build->directory_bytes;
      s.bucket_bits = build->bucket_bits;
      s.bucket_mask = (uint64_t{1} << build->bucket_bits) - 1;
      s.width = build->width;
      s.lane = build->lane;
      s.stretch = static_cast<int>(index);
      s.recent_merged = recent_generation_ + 1;
    }
    build->count_block = LargeZeroedBlock();
  }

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
        // A part of more digits than an entry holds cannot be compared.
        if (4 * std::max({low, high - low, code_len_ - high}) > kWidestEntry) continue;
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
      filing.part_mask = LowGroups(filing.part_groups);
      filing.below_part = LowGroups(filing.part_first);
      filing.above_part = 4 * ends[f];
      const uint64_t largest_key = kPowersOfTen[code_len_ - filing.part_groups] - 1;
      int key_bits = 1;
      while ((largest_key >> key_bits) != 0) ++key_bits;
      filing.key_bits = key_bits;
      filing.key_mask = (uint64_t{1} << key_bits) - 1;
      filing.key_half = (key_bits + 1) / 2;
      filing.full_bits = key_bits + filing.part_bits;
      filing.shard_shift = filing.full_bits - kShardBits;
      for (Shard& s : filing.shards) s.width = filing.shard_shift;
    }
  }

  // The key scrambled, and the part, of |code| in |filing|: bucket and
  // entry in one. REQUIRES: the key's groups of |code| are decimal digits,
  // and |code| has nothing above code_len groups.
  static uint64_t FullEntry(CodeValue code, const Filing& filing) {
    const CodeValue key_groups =
        ((code >> filing.above_part) << (4 * filing.part_first)) | (code & filing.below_part);
    uint64_t key = DecimalNumber(key_groups);
    // Two multiplications by odd numbers and a shift-and-xor, each a
    // bijection of key_bits bits: the leading bits depend on every digit.
    key = (key * kFirstMultiplier) & filing.key_mask;
    key ^= key >> filing.key_half;
    key = (key * kSecondMultiplier) & filing.key_mask;
    return (key << filing.part_bits) | ((code >> (4 * filing.part_first)) & filing.part_mask);
  }

  static int ShardOf(uint64_t full, const Filing& filing) {
    return static_cast<int>(full >> filing.shard_shift);
  }

  // The slot where the recent part's probe for |full| in filing |f|
  // starts: from the scrambled key alone (every code sharing the key with
  // a candidate must lie on its probe), its leading 32 bits, whose values
  // spread evenly.
  size_t RecentHome(uint64_t full, const Filing& filing, int f) const {
    const uint64_t key = full >> filing.part_bits;
    const uint64_t leading =
        filing.key_bits >= 32 ? key >> (filing.key_bits - 32) : key << (32 - filing.key_bits);
    return static_cast<size_t>(((leading ^ (static_cast<uint64_t>(f) << 30)) * recent_slots_) >>
                               32);
  }

  size_t NextSlot(size_t slot) const { return slot + 1 == recent_slots_ ? 0 : slot + 1; }

  // Fills |ahead| for |candidate| and asks for the directory entries and
  // the recent part's homes. REQUIRES: as for HasNear.
  void Fill(CodeValue candidate, LookAhead* ahead) const {
    ahead->candidate = candidate;
    ahead->version = version_;
    ahead->buckets_read = false;
    for (int f = 0; f < kFilings; ++f) {
      const Filing& filing = filings_[f];
      const uint64_t full = FullEntry(candidate, filing);
      Where& w = ahead->where[f];
      w.shard = &filing.shards[ShardOf(full, filing)];
      w.bucket = (full >> w.shard->width) & w.shard->bucket_mask;
      w.entry =
          static_cast<uint32_t>(full) & static_cast<uint32_t>((uint64_t{1} << w.shard->width) - 1);
      w.lane = w.shard->lane;
      // The bucket's start and end: one line in fifteen holds only the
      // start.
      const uint32_t* start = w.shard->starts + w.bucket;
      PrefetchLine(start);
      if (((reinterpret_cast<uintptr_t>(start) + sizeof *start) & 63) == 0) PrefetchLine(start + 1);
      ahead->home[f] = RecentHome(full, filing, f);
      PrefetchLine(recent_ + ahead->home[f]);
    }
  }

  static size_t PlaceOf(CodeValue candidate) {
    return static_cast<size_t>((candidate * 0x9E3779B97F4A7C15ull) >> (64 - kLookAheadBits));
  }

  // The look-ahead of |candidate|, when it is kept and still valid.
  LookAhead* Find(CodeValue candidate) const {
    const size_t place = PlaceOf(candidate);
    for (size_t at : {place, place ^ 1}) {
      LookAhead& ahead = look_ahead_[at];
      if (ahead.candidate == candidate && ahead.version == version_) return &ahead;
    }
    return nullptr;
  }

  // The answer for |candidate| from its buckets and the recent part.
  bool Test(const LookAhead& ahead, CodeValue candidate) const {
    for (int f = 0; f < kFilings; ++f) {
      const Where& w = ahead.where[f];
      if (w.end > w.begin &&
          AnyWithinOneDigit(w.first, w.end - w.begin, w.lane, w.entry, filings_[f].part_bits)) {
        return true;
      }
    }
    if (recent_count_ == 0) return false;
    for (int f = 0; f < kFilings; ++f) {
      for (size_t slot = ahead.home[f]; recent_[slot] != 0; slot = NextSlot(slot)) {
        if (WithinOneDigit((recent_[slot] ^ candidate) & code_mask_)) return true;
      }
    }
    return false;
  }

  // Reads the buckets' extents and asks for every line the scan will read
  // of them, from the one a bucket starts in: a bucket of some sixteen
  // entries seldom starts on a line's first byte, so it mostly spans two,
  // and the scan reads whole vectors of eight entries past its end.
  static void ReadBuckets(LookAhead* ahead) {
    constexpr uint64_t kMostLines = 4;
    for (Where& w : ahead->where) {
      const Shard& s = *w.shard;
      w.begin = s.starts[w.bucket];
      w.end = s.starts[w.bucket + 1];
      const uint64_t lane = static_cast<uint64_t>(w.lane);
      w.first = s.entries + w.begin * lane;
      if (w.end == w.begin) continue;
      const uint64_t vectors = (w.end - w.begin + 7) / 8;
      const uintptr_t from = reinterpret_cast<uintptr_t>(w.first) & ~uintptr_t{63};
      const uintptr_t to = reinterpret_cast<uintptr_t>(w.first) + vectors * 8 * lane + 4;
      for (uintptr_t line = from, lines = 0; line < to && lines < kMostLines; line += 64, ++lines) {
        PrefetchLine(reinterpret_cast<const void*>(line));
      }
    }
    ahead->buckets_read = true;
  }

  // The filings a code goes into: all three for a decimal code, the one
  // whose part holds its letter for a code with one letter group, none for
  // more letters.
  unsigned FilingsOf(CodeValue code) const {
    // A group holds a letter when its value is 10 or more: its top bit and
    // one of the two below it set. One bit per letter group.
    const CodeValue letters =
        (code >> 3) & ((code >> 2) | (code >> 1)) & (0x1111111111111111ull & code_mask_);
    if (letters == 0) return (1u << kFilings) - 1;
    if ((letters & (letters - 1)) != 0) return 0;
    int position = 0;
    while ((letters >> (4 * position)) != 1) ++position;
    for (int f = 0; f < kFilings; ++f) {
      const Filing& filing = filings_[f];
      if (position >= filing.part_first && position < filing.part_first + filing.part_groups) {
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

  // The recent part's table, made when its first code comes: a load of
  // many codes in large batches never needs one.
  void AllocateRecent() {
    recent_block_ = LargeZeroedBlock(RecentSlotsFor(recent_limit_) * sizeof(uint64_t), budget_);
    recent_ = static_cast<uint64_t*>(recent_block_.data());
    recent_slots_ = RecentSlotsFor(recent_limit_);
    ++version_;  // the recent part's homes looked up so far are gone
  }
  // No table, for a recent part without codes: every probe ends at once.
  void DropRecent() {
    recent_block_ = LargeZeroedBlock();
    recent_ = no_recent_;
    recent_slots_ = 1;
    recent_count_ = 0;
  }
  // Three entries per code, at most half the slots in use.
  static size_t RecentSlotsFor(uint64_t limit) { return static_cast<size_t>(2 * kFilings * limit); }

  // Puts the recent codes and |count| codes from |batch| into the
  // stretches, then starts an empty recent part. Whatever throws, the index
  // still answers for every code of the recent part and earlier: a shard
  // is replaced only once its new stretch is complete, it remembers which
  // recent part it holds (a merge tried again skips it), and the recent
  // part is dropped only at the end.
  void Merge(const CodeValue* batch, uint64_t count) {
    const uint64_t merged = merged_codes_ + recent_count_ + count;
    ++version_;  // the candidates' buckets looked up so far are gone
    for (int f = 0; f < kFilings; ++f) MergeFiling(f, batch, count);
    DropRecent();
    recent_limit_ = std::max<uint64_t>(min_recent_, merged / kRecentShare);
    ++recent_generation_;
    merged_codes_ = merged;
  }

  void MergeFiling(int f, const CodeValue* batch, uint64_t count) {
    Filing& filing = filings_[f];
    const uint64_t merging = recent_generation_ + 1;
    // The new entries, each filing's full entry computed once: in the
    // order found, counted by shard, then grouped by shard in place.
    uint64_t found = 0;
    for (size_t slot = 0; slot < recent_slots_; ++slot) {
      const uint64_t held = recent_[slot];
      found += held != 0 && static_cast<int>((held & ~kOccupied) >> kFilingShift) == f;
    }
    for (uint64_t i = 0; i < count; ++i) found += FilingsOf(batch[i] & code_mask_) >> f & 1;
    LargeZeroedBlock new_block(found * sizeof(uint64_t), budget_);
    uint64_t* grouped = static_cast<uint64_t*>(new_block.data());
    uint64_t added[kShards + 1] = {};
    uint64_t taken = 0;
    // A recent code is skipped where its shard holds it already.
    auto take = [&](CodeValue code, bool recent) {
      const uint64_t full = FullEntry(code, filing);
      const int shard = ShardOf(full, filing);
      if (recent && filing.shards[shard].recent_merged == merging) return;
      grouped[taken++] = full;
      ++added[shard + 1];
    };
    for (size_t slot = 0; slot < recent_slots_; ++slot) {
      const uint64_t held = recent_[slot];
      if (held != 0 && static_cast<int>((held & ~kOccupied) >> kFilingShift) == f) {
        take(held & code_mask_, true);
      }
    }
    for (uint64_t i = 0; i < count; ++i) {
      const CodeValue code = batch[i] & code_mask_;
      if (FilingsOf(code) >> f & 1) take(code, false);
    }
    for (int k = 0; k < kShards; ++k) added[k + 1] += added[k];
    // Grouped by shard where they were found, each put in the next place
    // of its shard and the entry there taken on: no second array beside
    // them.
    {
      uint64_t next[kShards];
      std::copy(added, added + kShards, next);
      for (int k = 0; k < kShards; ++k) {
        while (next[k] < added[k + 1]) {
          uint64_t entry = grouped[next[k]];
          int shard = ShardOf(entry, filing);
          while (shard != k) {
            std::swap(entry, grouped[next[shard]++]);
            shard = ShardOf(entry, filing);
          }
          grouped[next[k]++] = entry;
        }
      }
    }
    // The shards grouped into stretches of about kStretchBytes, as many as
    // a power of two: at least as many as now, never sharing a stretch
    // that did not share one.
    uint64_t entries = taken;
    for (const Shard& s : filing.shards) entries += s.Entries();
    entries = std::max(entries, filing.reserved_entries);
    int per_stretch = kShards;
    while (per_stretch > 1 &&
           entries * 4 > kStretchBytes * static_cast<uint64_t>(kShards / per_stretch)) {
      per_stretch /= 2;
    }
    for (int k = 0; k < kShards; ++k) {
      if (filing.shards[k].stretch < 0) continue;
      const int sharing = filing.stretches[static_cast<size_t>(filing.shards[k].stretch)].shards;
      per_stretch = std::min(per_stretch, sharing);
    }
    // Each stretch's added entries are sorted by bucket in a scratch of the
    // largest stretch's: at 10^9 codes a sixty-fourth of the added entries,
    // where one of them all held 8 bytes per added entry more.
    uint64_t most_in_stretch = 0;
    for (int k = 0; k < kShards; k += per_stretch) {
      most_in_stretch = std::max(most_in_stretch, added[k + per_stretch] - added[k]);
    }
    LargeZeroedBlock sorted_block(most_in_stretch * sizeof(uint64_t), budget_);
    uint64_t* sorted = static_cast<uint64_t*>(sorted_block.data());
    for (int k = 0; k < kShards; k += per_stretch) {
      bool done = added[k + per_stretch] == added[k];
      for (int j = k; j < k + per_stretch && done; ++j) {
        done = filing.shards[j].recent_merged == merging;
      }
      if (done) continue;
      MergeStretch(&filing, k, per_stretch, grouped + added[k], added + k, sorted);
      for (int j = k; j < k + per_stretch; ++j) filing.shards[j].recent_merged = merging;
    }
  }

  // Calls |report| with each entry of |bucket| (reordered at will) that
  // equals another in its bits above |part_bits| and in all but at most
  // one digit below.
  template <typename Near>
  static void ForEachNearInBucket(std::vector<uint32_t>* bucket, int part_bits, Near report) {
    const std::vector<uint32_t>& entries = *bucket;
    const size_t count = entries.size();
    constexpr size_t kPairwise = 64;
    if (count <= kPairwise) {
      uint64_t marked = 0;
      for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
          const uint32_t diff = entries[i] ^ entries[j];
          if ((diff >> part_bits) == 0 && WithinOneDigit(diff)) {
            marked |= (uint64_t{1} << i) | (uint64_t{1} << j);
          }
        }
      }
      for (size_t i = 0; i < count; ++i) {
        if (marked >> i & 1) report(entries[i]);
      }
      return;
    }
    // Many entries: sorted, each of its equals and of its variants in one
    // digit looked up.
    std::sort(bucket->begin(), bucket->end());
    for (size_t i = 0; i < count; ++i) {
      const uint32_t entry = entries[i];
      bool found = (i > 0 && entries[i - 1] == entry) || (i + 1 < count && entries[i + 1] == entry);
      for (int g = 0; g < part_bits / 4 && !found; ++g) {
        for (uint32_t value = 0; value < 16 && !found; ++value) {
          const uint32_t variant = (entry & ~(uint32_t{0xF} << (4 * g))) | (value << (4 * g));
          found = variant != entry && std::binary_search(entries.begin(), entries.end(), variant);
        }
      }
      if (found) report(entry);
    }
  }

  // The code whose full entry in |filing| is |full|: the scrambled key
  // unscrambled, its digits and the part's put back in their places.
  CodeValue CodeOfEntry(const Filing& filing, uint64_t full) const {
    uint64_t key = full >> filing.part_bits;
    key = (key * kInverseOfSecond) & filing.key_mask;
    key ^= key >> filing.key_half;  // its own inverse: twice key_half is key_bits or more
    key = (key * kInverseOfFirst) & filing.key_mask;
    CodeValue key_groups = 0;
    for (int g = 0; g < code_len_ - filing.part_groups; ++g, key /= 10) {
      key_groups |= CodeValue{key % 10} << (4 * g);
    }
    const CodeValue part = full & filing.part_mask;
    return ((key_groups >> (4 * filing.part_first)) << filing.above_part) |
           (part << (4 * filing.part_first)) | (key_groups & filing.below_part);
  }

  static int LaneFor(int width) { return width <= kNarrowEntry ? 3 : 4; }

  // The buckets per shard for shards of |per_shard| entries on average
  // that have |now| bits of them: at least as many as they have, enough for
  // kBucketLoad entries per bucket and for entries of at most kWidestEntry
  // bits; beyond that, more where the shorter entries save more than the
  // directory costs.
  static int BucketBitsFor(const Filing& filing, uint64_t per_shard, int now) {
    const int most = filing.key_bits - kShardBits;
    int least = std::max(now, filing.shard_shift - kWidestEntry);
    while (least < most && per_shard > (kBucketLoad << least)) ++least;
    least = std::min(least, most);
    auto bytes = [&](int bits) {
      return per_shard * static_cast<uint64_t>(LaneFor(filing.shard_shift - bits)) +
             sizeof(uint32_t) * (uint64_t{1} << bits);
    };
    int best = least;
    for (int bits = least + 1; bits <= std::min(most, least + 8); ++bits) {
      if (bytes(bits) < bytes(best)) best = bits;
    }
    return best;
  }

  // Builds shards |first| .. |first| + |count| - 1 anew in one stretch,
  // with their added full entries (|added| from |added_at|[0], shard by
  // shard as |added_at| says), their buckets split as BucketBitsFor says;
  // then puts them in place of the old. |sorted| has room for the added
  // entries.
  void MergeStretch(Filing* filing, int first, int count, const uint64_t* added,
                    const uint64_t* added_at, uint64_t* sorted) {
    const uint64_t added_count = added_at[count] - added_at[0];
    uint64_t total = added_count;
    int now = 0;
    for (int k = first; k < first + count; ++k) {
      const Shard& s = filing->shards[k];
      total += s.Entries();
      if (s.stretch >= 0) now = std::max(now, s.bucket_bits);
    }
    const int bucket_bits = BucketBitsFor(*filing, total / static_cast<uint64_t>(count),
                                          std::max(now, filing->reserved_bits));
    const int width = filing->shard_shift - bucket_bits;
    const int lane = LaneFor(width);
    const uint64_t per_shard = uint64_t{1} << bucket_bits;
    const uint64_t buckets = per_shard * static_cast<uint64_t>(count);
    const uint64_t entry_mask = (uint64_t{1} << width) - 1;

    // The directory, then the entries.
    const uint64_t directory_bytes = ((buckets + 1) * sizeof(uint32_t) + 63) / 64 * 64;
    Stretch stretch;
    stretch.block = LargeZeroedBlock(
        directory_bytes + total * static_cast<uint64_t>(lane) + kEntryPadding, budget_);
    uint32_t* starts = static_cast<uint32_t*>(stretch.block.data());
    uint8_t* out = static_cast<uint8_t*>(stretch.block.data()) + directory_bytes;
    // The added entries by bucket of the stretch: counted, then placed,
    // after which starts[b] is where bucket b's added entries end.
    const uint64_t first_bucket = static_cast<uint64_t>(first) << bucket_bits;
    auto bucket_of = [&](uint64_t full) { return (full >> width) - first_bucket; };
    for (uint64_t i = 0; i < added_count; ++i) ++starts[bucket_of(added[i]) + 1];
    for (uint64_t b = 0; b < buckets; ++b) starts[b + 1] += starts[b];
    for (uint64_t i = 0; i < added_count; ++i) sorted[starts[bucket_of(added[i])]++] = added[i];

    uint64_t written = 0;
    auto put = [&](uint64_t entry) {
      const uint32_t bytes = static_cast<uint32_t>(entry);
      std::memcpy(out + written * static_cast<uint64_t>(lane), &bytes, sizeof bytes);
      ++written;
    };
    uint64_t added_begin = 0;
    // Bucket b's added entries, after its old ones; starts[b] becomes where
    // the bucket begins.
    auto put_added = [&](uint64_t b, uint64_t begin) {
      const uint64_t added_end = starts[b];
      for (uint64_t i = added_begin; i < added_end; ++i) put(sorted[i] & entry_mask);
      added_begin = added_end;
      starts[b] = static_cast<uint32_t>(begin);
    };
    std::vector<uint32_t> old_entries;
    for (int k = first; k < first + count; ++k) {
      const Shard& s = filing->shards[k];
      const uint64_t shard_bucket = static_cast<uint64_t>(k - first) << bucket_bits;
      if (s.stretch >= 0 && s.bucket_bits == bucket_bits) {
        // The same buckets and entries: the old entries as they are, in
        // runs up to each bucket that gains entries, and the directory
        // moved on by the entries added before each bucket.
        const uint64_t shard_begin = written;
        const uint64_t first_added = added_begin;
        const uint64_t end_added = starts[shard_bucket + per_shard - 1];
        const uint64_t old_first = s.starts[0];
        uint64_t old_at = old_first;
        auto copy_old = [&](uint64_t old_end) {
          std::memcpy(out + written * static_cast<uint64_t>(lane),
                      s.entries + old_at * static_cast<uint64_t>(lane),
                      (old_end - old_at) * static_cast<uint64_t>(lane));
          written += old_end - old_at;
          old_at = old_end;
        };
        for (uint64_t i = first_added; i < end_added; ++i) {
          copy_old(s.starts[bucket_of(sorted[i]) - shard_bucket + 1]);
          put(sorted[i] & entry_mask);
        }
        copy_old(s.starts[per_shard]);
        uint64_t before = first_added;  // where the bucket's added entries begin
        for (uint64_t b = 0; b < per_shard; ++b) {
          const uint64_t added_end = starts[shard_bucket + b];
          starts[shard_bucket + b] = static_cast<uint32_t>(shard_begin + (s.starts[b] - old_first) +
                                                           (before - first_added));
          before = added_end;
        }
        added_begin = end_added;
        continue;
      }
      // Each old bucket splits into 2^split new ones, told apart by the
      // leading bits of its entries: one pass over the old bucket per new
      // one while they are few, else sorted by value (the new buckets'
      // order).
      constexpr int kWidestPassSplit = 2;
      const int old_bits = s.stretch >= 0 ? s.bucket_bits : 0;
      const int split = bucket_bits - old_bits;
      const uint32_t old_mask = LaneMask(s.lane);
      const uint64_t old_lane = static_cast<uint64_t>(s.lane);
      for (uint64_t ob = 0; ob < (uint64_t{1} << old_bits); ++ob) {
        const uint64_t old_begin = s.starts[ob];
        const uint64_t old_end = s.stretch >= 0 ? s.starts[ob + 1] : old_begin;
        if (split > kWidestPassSplit) {
          old_entries.clear();
          for (uint64_t i = old_begin; i < old_end; ++i) {
            old_entries.push_back(Load32(s.entries + i * old_lane) & old_mask);
          }
          std::sort(old_entries.begin(), old_entries.end());
        }
        size_t next_old = 0;
        for (uint64_t child = 0; child < (uint64_t{1} << split); ++child) {
          const uint64_t begin = written;
          if (split > kWidestPassSplit) {
            for (; next_old < old_entries.size() && (old_entries[next_old] >> width) == child;
                 ++next_old) {
              put(old_entries[next_old] & entry_mask);
            }
          } else {
            for (uint64_t i = old_begin; i < old_end; ++i) {
              const uint32_t entry = Load32(s.entries + i * old_lane) & old_mask;
              if ((entry >> width) == child) put(entry & entry_mask);
            }
          }
          put_added(shard_bucket + ((ob << split) | child), begin);
        }
      }
    }
    starts[buckets] = static_cast<uint32_t>(written);
    // (The last entry's spare byte, written past the end, lies in the
    // padding.) The stretch goes to a place no shard uses any more, or a
    // new one; nothing after the list's growth throws, so the shards change
    // all at once.
    size_t index = 0;
    while (index < filing->stretches.size() &&
           (filing->stretches[index].shards > 0 || filing->stretches[index].block.size() > 0)) {
      ++index;
    }
    if (index == filing->stretches.size()) filing->stretches.emplace_back();
    stretch.shards = count;
    filing->stretches[index] = std::move(stretch);
    const Stretch& placed = filing->stretches[index];
    const uint32_t* directory = static_cast<const uint32_t*>(placed.block.data());
    const uint8_t* entries = static_cast<const uint8_t*>(placed.block.data()) + directory_bytes;
    for (int k = first; k < first + count; ++k) {
      Shard& s = filing->shards[k];
      if (s.stretch >= 0) {
        // Freed once no shard is left in it, rather than when the whole
        // filing is merged: a merge then holds one stretch beside the
        // index, not a third of the index.
        Stretch& old = filing->stretches[static_cast<size_t>(s.stretch)];
        if (--old.shards == 0) old.block = LargeZeroedBlock();
      }
      s.starts = directory + (static_cast<uint64_t>(k - first) << bucket_bits);
      s.entries = entries;
      s.bucket_bits = bucket_bits;
      s.bucket_mask = per_shard - 1;
      s.width = width;
      s.lane = lane;
      s.stretch = static_cast<int>(index);
    }
  }

  MemoryBudget* budget_;  // charged for every block; null: nothing charged
  int code_len_;
  CodeValue code_mask_;
  uint64_t min_recent_;
  Filing filings_[kFilings];

  LargeZeroedBlock recent_block_;
  uint64_t no_recent_[1] = {};
  uint64_t* recent_ = no_recent_;
  size_t recent_slots_ = 1;
  uint64_t recent_limit_ = min_recent_;
  uint64_t recent_count_ = 0;
  // Counts the recent parts merged; a shard whose recent_merged is one
  // more holds the codes of the recent part now in use.
  uint64_t recent_generation_ = 0;
  uint64_t merged_codes_ = 0;
  // Changes whenever a merge may change the stretches or the recent part's
  // size: look-aheads of an older version are filled anew.
  uint64_t version_ = 1;
  mutable LookAhead look_ahead_[size_t{1} << kLookAheadBits];
  mutable uint64_t look_aheads_ = 0;
};

}  // namespace

std::unique_ptr<DistanceIndex> MakePartPairsIndex(int code_len, const uint8_t* keys, int key_count,
                                                  uint32_t first_merge_after,
                                                  MemoryBudget* budget) {
  return std::make_unique<PartPairsIndex>(code_len, keys, key_count, first_merge_after, budget);
}

}  // namespace codepregen
