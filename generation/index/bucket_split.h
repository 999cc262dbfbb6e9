// How far the part-pairs index splits a shard's buckets and groups shards
// into stretches as the codes grow: the one policy that both a merge and
// a filing built whole follow, so that both make the same shape.
#pragma once

#include <cstdint>

namespace codepregen {
namespace part_pairs {

// Entries per bucket, on average, that a shard's growth splits its
// buckets beyond: more costs a longer scan per candidate, fewer a larger
// directory (4 bytes per bucket).
constexpr uint64_t kBucketLoad = 16;
// The widest entry, and the width below which an entry takes a byte less.
constexpr int kWidestEntry = 32;
constexpr int kNarrowEntry = 24;

// The bytes of an entry of |width| bits.
inline int LaneFor(int width) { return width <= kNarrowEntry ? 3 : 4; }

// The bucket bits per shard, for shards of |per_shard| entries on average
// that have |now| bits of them, in a filing of |key_bits| bits of key whose
// full entries have |shard_shift| bits below the shard: at least as many
// as they have, enough for kBucketLoad entries per bucket and for entries
// of at most kWidestEntry bits; beyond that, more where the shorter entries
// save more than the directory costs. Never more than the key's bits below
// the shard.
int BucketBitsFor(int key_bits, int shard_shift, uint64_t per_shard, int now);

// The shards per stretch, a power of two, for a filing of |entries|
// entries: as many as keep a stretch within kStretchBytes.
int ShardsPerStretch(uint64_t entries);

}  // namespace part_pairs
}  // namespace codepregen
