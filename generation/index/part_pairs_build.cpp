#include "generation/index/part_pairs_build.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "generation/index/bucket_split.h"
#include "generation/index/within_one_digit_scan.h"
#include "generation/prefetch.h"
#include "generation/run_each_on_own_thread.h"
#include "platform/large_memory.h"

namespace codepregen {
namespace part_pairs {
namespace {

// One filing built whole: every shard's buckets split alike, the shards
// grouped into stretches as a merge groups them.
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

  uint64_t StretchOf(uint64_t bucket) const { return bucket >> (per_stretch_bits + bucket_bits); }
};

// Codes taken from a reading at a time, at most, and the scratch for
// their entries in one filing: 32 MB.
constexpr uint64_t kChunkCodes = uint64_t{1} << 21;
// A shard's entries of a chunk are put in the order of this many leading
// bits of their buckets.
constexpr int kSubGroupBits = 8;
// How far ahead the counts, and the places an entry goes, are asked for.
constexpr uint64_t kCountAhead = 16;
constexpr uint64_t kPlaceAhead = 8;

struct Scratch {
  uint64_t chunk = 0;
  LargeZeroedBlock block;
  uint64_t* in_order = nullptr;
  uint64_t* by_shard = nullptr;
};

void StartBuild(const Filing& filing, uint64_t total, MemoryBudget* budget, Build* build) {
  build->bucket_bits = BucketBitsFor(filing.key_bits, filing.shard_shift,
                                     total / static_cast<uint64_t>(kShards), filing.reserved_bits);
  build->width = filing.shard_shift - build->bucket_bits;
  build->lane = LaneFor(build->width);
  const int per_stretch = ShardsPerStretch(total);
  while ((1 << build->per_stretch_bits) < per_stretch) ++build->per_stretch_bits;
  const uint64_t buckets = static_cast<uint64_t>(kShards) << build->bucket_bits;
  build->count_block = LargeZeroedBlock((buckets + 1) * sizeof(uint32_t), budget);
  build->counts = static_cast<uint32_t*>(build->count_block.data());
}

// The |taken| full entries of |in_order| in order by shard into
// |by_shard|, and with |shard_begins| where each shard's begin there.
void OrderByShard(const Filing& filing, const uint64_t* in_order, uint64_t taken,
                  uint64_t* by_shard, uint64_t (&shard_begins)[kShards + 1]) {
  uint64_t in_shard[kShards + 1] = {};
  for (uint64_t i = 0; i < taken; ++i) ++in_shard[ShardOf(in_order[i], filing) + 1];
  for (int k = 0; k < kShards; ++k) in_shard[k + 1] += in_shard[k];
  std::memcpy(shard_begins, in_shard, sizeof(shard_begins));
  for (uint64_t i = 0; i < taken; ++i) {
    by_shard[in_shard[ShardOf(in_order[i], filing)]++] = in_order[i];
  }
}

// Back into |in_order|, each shard's entries by the leading |sub_bits|
// bits of their buckets.
void OrderWithinShards(const Filing& filing, int sub_bits, const uint64_t* by_shard,
                       const uint64_t (&shard_begins)[kShards + 1], uint64_t* in_order) {
  const int sub_shift = filing.shard_shift - sub_bits;
  const uint64_t sub_mask = (uint64_t{1} << sub_bits) - 1;
  for (int k = 0; k < kShards; ++k) {
    const uint64_t begin = shard_begins[k];
    const uint64_t end = shard_begins[k + 1];
    uint64_t in_sub[(1 << kSubGroupBits) + 1];
    std::fill(in_sub, in_sub + sub_mask + 2, uint64_t{0});
    for (uint64_t i = begin; i < end; ++i) ++in_sub[((by_shard[i] >> sub_shift) & sub_mask) + 1];
    in_sub[0] = begin;
    for (uint64_t sub = 0; sub <= sub_mask; ++sub) in_sub[sub + 1] += in_sub[sub];
    for (uint64_t i = begin; i < end; ++i) {
      in_order[in_sub[(by_shard[i] >> sub_shift) & sub_mask]++] = by_shard[i];
    }
  }
}

void PrefetchPlace(const Build& build, uint64_t full) {
  const uint64_t bucket = full >> build.width;
  PrefetchLine(build.stretch_out[build.StretchOf(bucket)] +
               build.counts[bucket] * static_cast<uint64_t>(build.lane));
}

// Calls |use| with |build| and the full entry of each of the |count|
// codes that goes into filing |f|, a chunk of codes at a time. A chunk's
// entries are put in order by shard, and for placing (kAhead > 0, the
// places asked for that far ahead) also within each shard by the leading
// bits of the bucket: the counts and places sought then lie in one shard
// after another (and the places a few kilobytes ahead of one another)
// rather than anywhere in the filing's gigabytes, where nearly every
// access would also miss the address translation cache. Counting, the
// sort within shards cost more than it spared.
template <uint64_t kAhead, typename Use>
void ForEachFullEntry(const Filings& filings, int f, const BuildInput& in, const CodeValue* codes,
                      uint64_t count, Build* build, Scratch* scratch, Use use) {
  const CodeValue code_mask = in.code_mask;
  const Filing& filing = filings[f];
  const int sub_bits = std::min(build->bucket_bits, kSubGroupBits);
  uint64_t* const in_order = scratch->in_order;
  uint64_t* const by_shard = scratch->by_shard;
  for (uint64_t at = 0; at < count; at += scratch->chunk) {
    const uint64_t chunk = std::min(scratch->chunk, count - at);
    uint64_t taken = 0;
    for (uint64_t i = 0; i < chunk; ++i) {
      const CodeValue code = codes[at + i] & code_mask;
      if (!(FilingsOf(filings, code_mask, code, in.run) >> f & 1)) continue;
      in_order[taken++] = FullEntry(code, filing);
    }
    uint64_t shard_begins[kShards + 1];
    OrderByShard(filing, in_order, taken, by_shard, shard_begins);
    if (kAhead > 0) OrderWithinShards(filing, sub_bits, by_shard, shard_begins, in_order);
    // The counts asked for well ahead, the place an entry goes (found in
    // its count) a little ahead: misses asked for together overlap.
    const uint64_t* ordered = kAhead > 0 ? in_order : by_shard;
    for (uint64_t i = 0; i < taken; ++i) {
      if (i + kCountAhead < taken) {
        PrefetchLine(build->counts + (ordered[i + kCountAhead] >> build->width));
      }
      if (kAhead > 0 && i + kAhead < taken) PrefetchPlace(*build, ordered[i + kAhead]);
      use(build, ordered[i]);
    }
  }
}

// Calls |visit| with the full entry of every code filing |f| holds now:
// those of its stretches, then the recent ones its shards do not hold yet
// (a merge that failed later put some in).
template <typename Visit>
void ForEachHeldEntry(const Filings& filings, int f, const BuildInput& in, Visit visit) {
  const Filing& filing = filings[f];
  ForEachStoredBucket(filing.shards, [&](const Shard& s, uint64_t bucket_bits) {
    const uint64_t b = bucket_bits & s.bucket_mask;
    for (uint64_t i = s.starts[b]; i < s.starts[b + 1]; ++i) {
      visit((bucket_bits << s.width) | s.Entry(i));
    }
    return true;
  });
  in.recent->ForEachOf(f, [&](CodeValue code) {
    const uint64_t full = FullEntry(code & in.code_mask, filing);
    if (filing.shards[ShardOf(full, filing)].recent_merged == in.merging) return;
    visit(full);
  });
}

// The stretches at their final sizes, each with its directory; the
// counts become where each bucket's entries go.
void MakeStretches(MemoryBudget* budget, Build* build) {
  const uint64_t per_stretch = uint64_t{1} << build->per_stretch_bits;
  const uint64_t stretch_buckets = per_stretch << build->bucket_bits;
  build->directory_bytes = DirectoryBytes(stretch_buckets);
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
        budget);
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

// Puts |full| into the next free place of its bucket. A reading that
// yields other codes than the first could overfill a bucket: it stays
// within its stretch here, and CheckPlaced finds it.
void Place(Build* build, uint64_t full) {
  const uint64_t bucket = full >> build->width;
  const uint64_t stretch = build->StretchOf(bucket);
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
void CheckPlaced(const Build& build) {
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
void InstallBuild(uint64_t merging, Build* build, Filing* filing) {
  filing->stretches = std::move(build->stretches);
  const uint64_t per_stretch = uint64_t{1} << build->per_stretch_bits;
  for (int k = 0; k < kShards; ++k) {
    Shard& s = filing->shards[k];
    const size_t index = static_cast<size_t>(k) >> build->per_stretch_bits;
    const Stretch& placed = filing->stretches[index];
    s.starts = static_cast<const uint32_t*>(placed.block.data()) +
               ((static_cast<uint64_t>(k) & (per_stretch - 1)) << build->bucket_bits);
    s.entries = static_cast<const uint8_t*>(placed.block.data()) + build->directory_bytes;
    s.bucket_bits = build->bucket_bits;
    s.bucket_mask = (uint64_t{1} << build->bucket_bits) - 1;
    s.width = build->width;
    s.lane = build->lane;
    s.stretch = static_cast<int>(index);
    s.recent_merged = merging;
  }
  build->count_block = LargeZeroedBlock();
}

// Reads |codes| once, calling |use| with each filing's build and the full
// entry of each of its codes, each filing on a thread of its own.
template <uint64_t kAhead, typename Use>
void ReadEach(const Filings& filings, const BuildInput& in, uint64_t count,
              const RereadableCodes& codes, Build (&builds)[kFilings],
              Scratch (&scratches)[kFilings], Use use) {
  uint64_t yielded = 0;
  codes([&](const CodeValue* stretch, uint64_t stretch_count) {
    RunEachOnOwnThread(kFilings, [&](int f) {
      ForEachFullEntry<kAhead>(filings, f, in, stretch, stretch_count, &builds[f], &scratches[f],
                               use);
    });
    yielded += stretch_count;
  });
  if (yielded != count) throw std::logic_error("a reading of other codes than promised");
}

}  // namespace

void BuildFilingsWhole(Filings& filings, const BuildInput& in, uint64_t count, uint64_t total,
                       const RereadableCodes& codes) {
  Build builds[kFilings];
  for (int f = 0; f < kFilings; ++f) StartBuild(filings[f], total, in.budget, &builds[f]);
  // The filings are independent, each in its own memory, its scratch too.
  // A small list is taken in small chunks: its scratch then stays a small
  // share of it.
  Scratch scratches[kFilings];
  const uint64_t chunk = std::min(kChunkCodes, std::max<uint64_t>(uint64_t{1} << 16, count / 32));
  for (Scratch& scratch : scratches) {
    scratch.chunk = chunk;
    scratch.block = LargeZeroedBlock(2 * scratch.chunk * sizeof(uint64_t), in.budget);
    scratch.in_order = static_cast<uint64_t*>(scratch.block.data());
    scratch.by_shard = scratch.in_order + scratch.chunk;
  }
  // The codes held now, then the new ones, counted; then the same again,
  // placed.
  auto count_entry = [](Build* build, uint64_t full) { ++build->counts[full >> build->width]; };
  RunEachOnOwnThread(kFilings, [&](int f) {
    ForEachHeldEntry(filings, f, in, [&](uint64_t full) { count_entry(&builds[f], full); });
  });
  ReadEach<0>(filings, in, count, codes, builds, scratches, count_entry);
  for (Build& build : builds) MakeStretches(in.budget, &build);
  RunEachOnOwnThread(kFilings, [&](int f) {
    ForEachHeldEntry(filings, f, in, [&](uint64_t full) { Place(&builds[f], full); });
  });
  ReadEach<kPlaceAhead>(filings, in, count, codes, builds, scratches,
                        [](Build* build, uint64_t full) { Place(build, full); });
  for (const Build& build : builds) CheckPlaced(build);
  for (int f = 0; f < kFilings; ++f) InstallBuild(in.merging, &builds[f], &filings[f]);
}

}  // namespace part_pairs
}  // namespace codepregen
