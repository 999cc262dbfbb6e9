#include "generation/index/part_pairs_merge.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "generation/index/bucket_split.h"
#include "generation/index/within_one_digit_scan.h"
#include "platform/large_memory.h"

namespace codepregen {
namespace part_pairs {
namespace {

// The new entries of one filing, each full entry computed once, grouped by
// shard: shard k's are grouped[added[k]] .. grouped[added[k + 1] - 1].
struct NewEntries {
  LargeZeroedBlock block;
  uint64_t* grouped = nullptr;
  uint64_t added[kShards + 1] = {};
  uint64_t taken = 0;
};

// The recent codes of filing |f| whose shard does not hold them yet, and
// the batch's codes that go into the filing, in the order found, counted
// by shard, then grouped by shard in place.
void CollectNewEntries(const Filings& filings, int f, const MergeInput& in, NewEntries* out) {
  const Filing& filing = filings[f];
  uint64_t found = 0;
  in.recent->ForEachOf(f, [&found](CodeValue) { ++found; });
  for (uint64_t i = 0; i < in.count; ++i) {
    found += FilingsOf(filings, in.code_mask, in.batch[i] & in.code_mask, in.run) >> f & 1;
  }
  out->block = LargeZeroedBlock(found * sizeof(uint64_t), in.budget);
  out->grouped = static_cast<uint64_t*>(out->block.data());
  auto take = [&](CodeValue code, bool recent) {
    const uint64_t full = FullEntry(code, filing);
    const int shard = ShardOf(full, filing);
    if (recent && filing.shards[shard].recent_merged == in.merging) return;
    out->grouped[out->taken++] = full;
    ++out->added[shard + 1];
  };
  in.recent->ForEachOf(f, [&](CodeValue code) { take(code & in.code_mask, true); });
  for (uint64_t i = 0; i < in.count; ++i) {
    const CodeValue code = in.batch[i] & in.code_mask;
    if (FilingsOf(filings, in.code_mask, code, in.run) >> f & 1) take(code, false);
  }
  for (int k = 0; k < kShards; ++k) out->added[k + 1] += out->added[k];
  GroupByShard(out->grouped, out->added, filing.shard_shift);
}

// The shards per stretch after the merge, as many as a power of two of
// about kStretchBytes: at least as many stretches as now, never sharing a
// stretch that did not share one.
int StretchShardsAfter(const Filing& filing, uint64_t added) {
  uint64_t entries = added;
  for (const Shard& s : filing.shards) entries += s.Entries();
  entries = std::max(entries, filing.reserved_entries);
  int per_stretch = ShardsPerStretch(entries);
  for (const Shard& s : filing.shards) {
    if (s.stretch < 0) continue;
    per_stretch = std::min(per_stretch, filing.stretches[static_cast<size_t>(s.stretch)].shards);
  }
  return per_stretch;
}

// A stretch of shards first .. first + count - 1 made anew.
struct StretchShape {
  int first = 0;
  int count = 0;
  int bucket_bits = 0;
  int width = 0;
  int lane = 4;
  uint64_t per_shard = 0;  // buckets
  uint64_t buckets = 0;
  uint64_t entry_mask = 0;
  uint64_t total = 0;  // entries
  uint64_t directory_bytes = 0;

  uint64_t FirstBucket() const { return static_cast<uint64_t>(first) << bucket_bits; }
  // The bucket of a full entry, counted from the stretch's first.
  uint64_t BucketOf(uint64_t full) const { return (full >> width) - FirstBucket(); }
};

// The buckets split as BucketBitsFor says, for the shards' entries and
// |added_count| more.
StretchShape ShapeOf(const Filing& filing, int first, int count, uint64_t added_count) {
  StretchShape shape;
  shape.first = first;
  shape.count = count;
  shape.total = added_count;
  int now = 0;
  for (int k = first; k < first + count; ++k) {
    const Shard& s = filing.shards[k];
    shape.total += s.Entries();
    if (s.stretch >= 0) now = std::max(now, s.bucket_bits);
  }
  shape.bucket_bits =
      BucketBitsFor(filing.key_bits, filing.shard_shift, shape.total / static_cast<uint64_t>(count),
                    std::max(now, filing.reserved_bits));
  shape.width = filing.shard_shift - shape.bucket_bits;
  shape.lane = LaneFor(shape.width);
  shape.per_shard = uint64_t{1} << shape.bucket_bits;
  shape.buckets = shape.per_shard * static_cast<uint64_t>(count);
  shape.entry_mask = (uint64_t{1} << shape.width) - 1;
  shape.directory_bytes = DirectoryBytes(shape.buckets);
  return shape;
}

// The |added_count| added entries into |sorted| by bucket of the stretch:
// counted, then placed, after which starts[b] is where bucket b's added
// entries end. REQUIRES: starts[] zero.
void SortAddedByBucket(const StretchShape& shape, const uint64_t* added, uint64_t added_count,
                       uint32_t* starts, uint64_t* sorted) {
  for (uint64_t i = 0; i < added_count; ++i) ++starts[shape.BucketOf(added[i]) + 1];
  for (uint64_t b = 0; b < shape.buckets; ++b) starts[b + 1] += starts[b];
  for (uint64_t i = 0; i < added_count; ++i) sorted[starts[shape.BucketOf(added[i])]++] = added[i];
}

// Writes a new stretch's entries one after another, each bucket's added
// entries (sorted by bucket, ending where the directory says) after its
// old ones, and turns the directory into where each bucket begins.
class StretchWriter {
 public:
  StretchWriter(const StretchShape& shape, uint8_t* out, uint32_t* starts, const uint64_t* sorted)
      : shape_(shape), out_(out), starts_(starts), sorted_(sorted) {}

  void Put(uint64_t entry) {
    const uint32_t bytes = static_cast<uint32_t>(entry);
    std::memcpy(out_ + written_ * static_cast<uint64_t>(shape_.lane), &bytes, sizeof bytes);
    ++written_;
  }
  // Bucket |b|'s added entries, after its old ones from |begin| on.
  void PutAdded(uint64_t b, uint64_t begin) {
    const uint64_t added_end = starts_[b];
    for (uint64_t i = added_begin_; i < added_end; ++i) Put(sorted_[i] & shape_.entry_mask);
    added_begin_ = added_end;
    starts_[b] = static_cast<uint32_t>(begin);
  }
  void CopyShardKeepingBuckets(const Shard& s, uint64_t shard_bucket);
  void SplitShard(const Shard& s, uint64_t shard_bucket, std::vector<uint32_t>* old_entries);
  uint64_t Written() const { return written_; }

 private:
  const StretchShape& shape_;
  uint8_t* out_;
  uint32_t* starts_;
  const uint64_t* sorted_;
  uint64_t written_ = 0;
  uint64_t added_begin_ = 0;  // the next added entry to write
};

// The same buckets and entries: the old entries as they are, in runs up to
// each bucket that gains entries, and the directory moved on by the
// entries added before each bucket.
void StretchWriter::CopyShardKeepingBuckets(const Shard& s, uint64_t shard_bucket) {
  const uint64_t lane = static_cast<uint64_t>(shape_.lane);
  const uint64_t shard_begin = written_;
  const uint64_t first_added = added_begin_;
  const uint64_t end_added = starts_[shard_bucket + shape_.per_shard - 1];
  const uint64_t old_first = s.starts[0];
  uint64_t old_at = old_first;
  auto copy_old = [&](uint64_t old_end) {
    std::memcpy(out_ + written_ * lane, s.entries + old_at * lane, (old_end - old_at) * lane);
    written_ += old_end - old_at;
    old_at = old_end;
  };
  for (uint64_t i = first_added; i < end_added; ++i) {
    copy_old(s.starts[shape_.BucketOf(sorted_[i]) - shard_bucket + 1]);
    Put(sorted_[i] & shape_.entry_mask);
  }
  copy_old(s.starts[shape_.per_shard]);
  uint64_t before = first_added;  // where the bucket's added entries begin
  for (uint64_t b = 0; b < shape_.per_shard; ++b) {
    const uint64_t added_end = starts_[shard_bucket + b];
    starts_[shard_bucket + b] =
        static_cast<uint32_t>(shard_begin + (s.starts[b] - old_first) + (before - first_added));
    before = added_end;
  }
  added_begin_ = end_added;
}

// Each old bucket splits into 2^split new ones, told apart by the leading
// bits of its entries: one pass over the old bucket per new one while they
// are few, else sorted by value (the new buckets' order). An empty shard
// is one old bucket without entries.
void StretchWriter::SplitShard(const Shard& s, uint64_t shard_bucket,
                               std::vector<uint32_t>* old_entries) {
  constexpr int kWidestPassSplit = 2;
  const int old_bits = s.stretch >= 0 ? s.bucket_bits : 0;
  const int split = shape_.bucket_bits - old_bits;
  const int width = shape_.width;
  for (uint64_t ob = 0; ob < (uint64_t{1} << old_bits); ++ob) {
    const uint64_t old_begin = s.starts[ob];
    const uint64_t old_end = s.stretch >= 0 ? s.starts[ob + 1] : old_begin;
    if (split > kWidestPassSplit) {
      old_entries->clear();
      for (uint64_t i = old_begin; i < old_end; ++i) old_entries->push_back(s.Entry(i));
      std::sort(old_entries->begin(), old_entries->end());
    }
    size_t next_old = 0;
    for (uint64_t child = 0; child < (uint64_t{1} << split); ++child) {
      const uint64_t begin = written_;
      if (split > kWidestPassSplit) {
        for (; next_old < old_entries->size() && ((*old_entries)[next_old] >> width) == child;
             ++next_old) {
          Put((*old_entries)[next_old] & shape_.entry_mask);
        }
      } else {
        for (uint64_t i = old_begin; i < old_end; ++i) {
          const uint32_t entry = s.Entry(i);
          if ((entry >> width) == child) Put(entry & shape_.entry_mask);
        }
      }
      PutAdded(shard_bucket + ((ob << split) | child), begin);
    }
  }
}

// Puts |stretch| in a place no shard uses any more, or a new one, and its
// shards in place of the old; an old stretch is freed once no shard is
// left in it, rather than when the whole filing is merged: a merge then
// holds one stretch beside the index, not a third of the index. Throws
// only before anything changed (the list's growth).
void InstallStretch(Filing* filing, const StretchShape& shape, Stretch stretch) {
  size_t index = 0;
  while (index < filing->stretches.size() &&
         (filing->stretches[index].shards > 0 || filing->stretches[index].block.size() > 0)) {
    ++index;
  }
  if (index == filing->stretches.size()) filing->stretches.emplace_back();
  stretch.shards = shape.count;
  filing->stretches[index] = std::move(stretch);
  const Stretch& placed = filing->stretches[index];
  const uint32_t* directory = static_cast<const uint32_t*>(placed.block.data());
  const uint8_t* entries = static_cast<const uint8_t*>(placed.block.data()) + shape.directory_bytes;
  for (int k = shape.first; k < shape.first + shape.count; ++k) {
    Shard& s = filing->shards[k];
    if (s.stretch >= 0) {
      Stretch& old = filing->stretches[static_cast<size_t>(s.stretch)];
      if (--old.shards == 0) old.block = LargeZeroedBlock();
    }
    s.starts = directory + (static_cast<uint64_t>(k - shape.first) << shape.bucket_bits);
    s.entries = entries;
    s.bucket_bits = shape.bucket_bits;
    s.bucket_mask = shape.per_shard - 1;
    s.width = shape.width;
    s.lane = shape.lane;
    s.stretch = static_cast<int>(index);
  }
}

// Builds shards |first| .. |first| + |count| - 1 anew in one stretch,
// with their added full entries (|added| from |added_at|[0], shard by
// shard as |added_at| says); then puts them in place of the old. |sorted|
// has room for the added entries.
void MergeStretch(Filing* filing, int first, int count, const uint64_t* added,
                  const uint64_t* added_at, uint64_t* sorted, std::vector<uint32_t>* old_entries,
                  MemoryBudget* budget) {
  const uint64_t added_count = added_at[count] - added_at[0];
  const StretchShape shape = ShapeOf(*filing, first, count, added_count);
  // The directory, then the entries.
  Stretch stretch;
  stretch.block = LargeZeroedBlock(
      shape.directory_bytes + shape.total * static_cast<uint64_t>(shape.lane) + kEntryPadding,
      budget);
  uint32_t* starts = static_cast<uint32_t*>(stretch.block.data());
  uint8_t* out = static_cast<uint8_t*>(stretch.block.data()) + shape.directory_bytes;
  SortAddedByBucket(shape, added, added_count, starts, sorted);
  StretchWriter writer(shape, out, starts, sorted);
  for (int k = first; k < first + count; ++k) {
    const Shard& s = filing->shards[k];
    const uint64_t shard_bucket = static_cast<uint64_t>(k - first) << shape.bucket_bits;
    if (s.stretch >= 0 && s.bucket_bits == shape.bucket_bits) {
      writer.CopyShardKeepingBuckets(s, shard_bucket);
    } else {
      writer.SplitShard(s, shard_bucket, old_entries);
    }
  }
  // (The last entry's spare byte, written past the end, lies in the
  // padding.)
  starts[shape.buckets] = static_cast<uint32_t>(writer.Written());
  InstallStretch(filing, shape, std::move(stretch));
}

}  // namespace

void GroupByShard(uint64_t* entries, const uint64_t (&begins)[kShards + 1], int shard_shift) {
  // Each entry put in the next place of its shard and the entry there
  // taken on: no second array beside them.
  uint64_t next[kShards];
  std::copy(begins, begins + kShards, next);
  for (int k = 0; k < kShards; ++k) {
    while (next[k] < begins[k + 1]) {
      uint64_t entry = entries[next[k]];
      int shard = static_cast<int>(entry >> shard_shift);
      while (shard != k) {
        std::swap(entry, entries[next[shard]++]);
        shard = static_cast<int>(entry >> shard_shift);
      }
      entries[next[k]++] = entry;
    }
  }
}

void MergeFiling(Filings& filings, int f, const MergeInput& in) {
  Filing& filing = filings[f];
  NewEntries added;
  CollectNewEntries(filings, f, in, &added);
  const int per_stretch = StretchShardsAfter(filing, added.taken);
  // Each stretch's added entries are sorted by bucket in a scratch of the
  // largest stretch's: at 10^9 codes a sixty-fourth of the added entries,
  // where one of them all held 8 bytes per added entry more.
  uint64_t most_in_stretch = 0;
  for (int k = 0; k < kShards; k += per_stretch) {
    most_in_stretch = std::max(most_in_stretch, added.added[k + per_stretch] - added.added[k]);
  }
  LargeZeroedBlock sorted_block(most_in_stretch * sizeof(uint64_t), in.budget);
  uint64_t* sorted = static_cast<uint64_t*>(sorted_block.data());
  std::vector<uint32_t> old_entries;
  for (int k = 0; k < kShards; k += per_stretch) {
    bool done = added.added[k + per_stretch] == added.added[k];
    for (int j = k; j < k + per_stretch && done; ++j) {
      done = filing.shards[j].recent_merged == in.merging;
    }
    if (done) continue;
    MergeStretch(&filing, k, per_stretch, added.grouped + added.added[k], added.added + k, sorted,
                 &old_entries, in.budget);
    for (int j = k; j < k + per_stretch; ++j) filing.shards[j].recent_merged = in.merging;
  }
}

}  // namespace part_pairs
}  // namespace codepregen
