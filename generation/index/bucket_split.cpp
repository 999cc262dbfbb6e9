#include "generation/index/bucket_split.h"

#include <algorithm>

#include "generation/index/part_pairs_shards.h"

namespace codepregen {
namespace part_pairs {

int BucketBitsFor(int key_bits, int shard_shift, uint64_t per_shard, int now) {
  const int most = key_bits - kShardBits;
  int least = std::max(now, shard_shift - kWidestEntry);
  while (least < most && per_shard > (kBucketLoad << least)) ++least;
  least = std::min(least, most);
  auto bytes = [&](int bits) {
    return per_shard * static_cast<uint64_t>(LaneFor(shard_shift - bits)) +
           sizeof(uint32_t) * (uint64_t{1} << bits);
  };
  int best = least;
  for (int bits = least + 1; bits <= std::min(most, least + 8); ++bits) {
    if (bytes(bits) < bytes(best)) best = bits;
  }
  return best;
}

int ShardsPerStretch(uint64_t entries) {
  int per_stretch = kShards;
  while (per_stretch > 1 &&
         entries * 4 > kStretchBytes * static_cast<uint64_t>(kShards / per_stretch)) {
    per_stretch /= 2;
  }
  return per_stretch;
}

}  // namespace part_pairs
}  // namespace codepregen
