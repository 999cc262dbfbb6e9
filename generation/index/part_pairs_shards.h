// How the part-pairs index keeps a filing's entries: a filing's buckets
// are the leading bits of its full entries (scrambled key, then part); the
// leading six bits pick one of 64 shards, each shard's buckets lie in
// order, each bucket's entries together, with a directory of where each
// bucket starts. Neighbouring shards share one block of memory (a
// stretch) while they are small, so that every block is a few megabytes
// at least and large pages back it: the look-ups read at random places,
// and with small pages nearly each read would also miss the address
// translation cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "generation/index/within_one_digit_scan.h"
#include "platform/large_memory.h"

namespace codepregen {
namespace part_pairs {

constexpr int kShardBits = 6;
constexpr int kShards = 1 << kShardBits;
// Shards share a block until it would pass this size.
constexpr uint64_t kStretchBytes = uint64_t{8} << 20;

// What an empty shard points at: no buckets, nothing to scan.
inline constexpr uint8_t kNoEntries[kEntryPadding] = {};
inline constexpr uint32_t kNoStarts[2] = {0, 0};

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
  uint32_t Entry(uint64_t i) const { return EntryAt(entries, i, lane); }
};

// A block of memory holding shards: the directory of each, one after
// another, then their entries. Freed when no shard is left in it.
struct Stretch {
  LargeZeroedBlock block;
  int shards = 0;
};

// The bytes of a stretch's directory of |buckets| buckets: a start for
// each and the end, rounded up to whole cache lines so that the entries
// begin on one.
inline uint64_t DirectoryBytes(uint64_t buckets) {
  return ((buckets + 1) * sizeof(uint32_t) + 63) / 64 * 64;
}

// Calls |visit| with each bucket of the stored ones among |shards| and the
// bucket's bits of a full entry (shard, then bucket), in order, until it
// returns false. False when a visit did.
template <typename Visit>
bool ForEachStoredBucket(const Shard (&shards)[kShards], Visit visit) {
  for (int k = 0; k < kShards; ++k) {
    const Shard& s = shards[k];
    if (s.stretch < 0) continue;
    for (uint64_t b = 0; b <= s.bucket_mask; ++b) {
      const uint64_t bucket_bits = (static_cast<uint64_t>(k) << s.bucket_bits) | b;
      if (!visit(s, bucket_bits)) return false;
    }
  }
  return true;
}

}  // namespace part_pairs
}  // namespace codepregen
