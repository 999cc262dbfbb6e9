#include "generation/index/part_pairs_index.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "generation/index/bucket_split.h"
#include "generation/index/near_pairs.h"
#include "generation/index/part_pairs_build.h"
#include "generation/index/part_pairs_filing.h"
#include "generation/index/part_pairs_look_ahead.h"
#include "generation/index/part_pairs_merge.h"
#include "generation/index/recent_codes.h"
#include "generation/keyed_digit_sets.h"

namespace codepregen {
namespace {

using part_pairs::Filing;
using part_pairs::kFilings;
using part_pairs::kShards;
using part_pairs::LookAhead;

// Each code is filed three times, once under each pair of parts
// (part_pairs_filing.h); a candidate reads one bucket per filing and
// compares its own third part with each entry there, for at most one
// differing digit, and asks the recent codes; no entry leads back to the
// code table. When a shard grows its buckets are split
// (bucket_split.h), so that they hold at most kBucketLoad entries on
// average, or more buckets where that makes the shard smaller: an entry
// takes 4 bytes while it needs more than 24 bits, 3 bytes below. At 10^9
// codes of 14 digits, 3 bytes: 9 bytes per code and the directories.
//
// New codes go first into a small open-addressing table of whole codes
// (the recent part, recent_codes.h); when it is full, its codes are
// merged into the stretches one stretch at a time (part_pairs_merge.h).
// A list that is a large share of all codes is filed whole from two
// readings instead (part_pairs_build.h).
class PartPairsIndex final : public DistanceIndex {
 public:
  // |only_run_keys|: the candidates all carry one of |keys| (see
  // MakeRunPartPairsIndex).
  PartPairsIndex(int code_len, const uint8_t* keys, int key_count, uint32_t first_merge_after,
                 MemoryBudget* budget, bool only_run_keys)
      : budget_(budget),
        code_len_(code_len),
        code_mask_(LowGroups(code_len)),
        min_recent_(first_merge_after < 1 ? 1 : first_merge_after) {
    part_pairs::ChooseParts(code_len, keys, key_count, filings_);
    if (only_run_keys && CarriesKey(code_len) && key_count > 0) {
      run_keys_ = std::make_unique<part_pairs::RunKeys>(code_len, keys, key_count);
    }
  }
  PartPairsIndex(const PartPairsIndex&) = delete;
  PartPairsIndex& operator=(const PartPairsIndex&) = delete;

  void Add(const CodeValue* codes, uint32_t slot) override {
    if (recent_count_ == recent_limit_) Merge(nullptr, 0);
    if (!recent_.Allocated()) AllocateRecent();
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
      if (!recent_.Allocated()) AllocateRecent();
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
    if (LookAhead* ahead = look_aheads_.Find(candidate, version_)) {
      if (!ahead->buckets_read) part_pairs::ReadBuckets(ahead);
      return Answer(*ahead, candidate);
    }
    // Asked without looking ahead: every read that does not depend on
    // another is still asked for first, so that their cache misses overlap.
    LookAhead alone;
    part_pairs::Fill(filings_, recent_, version_, candidate, &alone);
    part_pairs::ReadBuckets(&alone);
    return Answer(alone, candidate);
  }

  // The directory entries of the candidate's three buckets and the recent
  // part's homes.
  void Prefetch(CodeValue candidate) const override {
    part_pairs::Fill(filings_, recent_, version_, candidate, &look_aheads_.Take(candidate));
  }

  // The three buckets, found in the directory entries asked for above.
  void PrefetchMatches(const CodeValue*, CodeValue candidate) const override {
    LookAhead* ahead = look_aheads_.Find(candidate, version_);
    if (ahead && !ahead->buckets_read) part_pairs::ReadBuckets(ahead);
  }

  // Splits the buckets now as far as |count| codes will split them, so
  // that merges up to that many keep the buckets as they are (the quicker
  // merge) and shards are grouped for their final size.
  void Reserve(const CodeValue*, uint64_t count) override {
    for (Filing& filing : filings_) {
      filing.reserved_bits =
          std::max(filing.reserved_bits,
                   part_pairs::BucketBitsFor(filing.key_bits, filing.shard_shift,
                                             count / static_cast<uint64_t>(kShards), 0));
      filing.reserved_entries = std::max(filing.reserved_entries, count);
    }
  }

  // A list too large for the recent part is filed once, in place, from two
  // readings. The index answers as before until all of it is in place.
  void AddRereadable(uint64_t count, const RereadableCodes& codes) override {
    if (count <= recent_limit_ - recent_count_) {
      DistanceIndex::AddRereadable(count, codes);
      return;
    }
    const uint64_t total = merged_codes_ + recent_count_ + count;
    Reserve(nullptr, total);
    part_pairs::BuildInput in;
    in.recent = &recent_;
    in.merging = recent_generation_ + 1;
    in.code_mask = code_mask_;
    in.run = run_keys_.get();
    in.budget = budget_;
    part_pairs::BuildFilingsWhole(filings_, in, count, total, codes);
    ++version_;
    RecentMerged(total);
  }

  bool FindCodesNearOthers(uint64_t most, std::vector<CodeValue>* found) override {
    // Codes passed over may be near one another.
    if (run_keys_) return false;
    // Every code in the stretches, where two codes within one digit of each
    // other share a bucket in one filing at least.
    if (recent_count_ > 0) Merge(nullptr, 0);
    return part_pairs::FindNearPairs(filings_, code_len_, most, found);
  }

  bool ReadsStoredCodes() const override { return false; }
  size_t MemoryBytes() const override {
    size_t bytes = recent_.MemoryBytes();
    for (const Filing& filing : filings_) {
      for (const part_pairs::Stretch& stretch : filing.stretches) bytes += stretch.block.size();
    }
    return bytes;
  }

 private:
  // The recent part takes this share of the merged codes before it is
  // merged into the stretches: merging rewrites them, so a smaller share
  // costs more merges; the table holds 48 bytes per recent code, 1 byte
  // per code of the index at this share.
  static constexpr uint64_t kRecentShare = 48;
  // A batch of more than this share of all codes is filed whole rather
  // than merged: a merge's scratch is then 1 byte per code of the index at
  // most.
  static constexpr uint64_t kFiledWholeShare = 8;

  bool Answer(const LookAhead& ahead, CodeValue candidate) const {
    return part_pairs::AnswerOf(ahead, filings_, recent_, recent_count_ > 0, candidate, code_mask_);
  }

  size_t RecentHome(CodeValue code, int f) const {
    const Filing& filing = filings_[f];
    return recent_.Home(part_pairs::FullEntry(code, filing) >> filing.part_bits, filing.key_bits,
                        f);
  }

  void PrefetchRecent(CodeValue code) const {
    const unsigned filings = part_pairs::FilingsOf(filings_, code_mask_, code, run_keys_.get());
    for (int f = 0; f < kFilings; ++f) {
      if (filings >> f & 1) recent_.PrefetchHome(RecentHome(code, f));
    }
  }

  void InsertRecent(CodeValue code) {
    const unsigned filings = part_pairs::FilingsOf(filings_, code_mask_, code, run_keys_.get());
    for (int f = 0; f < kFilings; ++f) {
      if (filings >> f & 1) recent_.Put(code, f, RecentHome(code, f));
    }
    ++recent_count_;
  }

  // The recent part's table, made when its first code comes: a load of
  // many codes in large batches never needs one. Three entries per code,
  // at most half the slots in use.
  void AllocateRecent() {
    recent_.Allocate(static_cast<size_t>(2 * kFilings * recent_limit_), budget_);
    ++version_;  // the recent part's homes looked up so far are gone
  }

  // The recent part's codes are in the stretches, |merged| codes in all:
  // a new, empty recent part, sized for them.
  void RecentMerged(uint64_t merged) {
    recent_.Drop();
    recent_count_ = 0;
    recent_limit_ = std::max<uint64_t>(min_recent_, merged / kRecentShare);
    ++recent_generation_;
    merged_codes_ = merged;
  }

  // Puts the recent codes and |count| codes from |batch| into the
  // stretches, then starts an empty recent part. Whatever throws, the index
  // still answers for every code of the recent part and earlier: a shard
  // is replaced only once its new stretch is complete, it remembers which
  // recent part it holds (a merge tried again skips it), and the recent
  // part is dropped only at the end.
  void Merge(const CodeValue* batch, uint64_t count) {
    const uint64_t merged = merged_codes_ + recent_count_ + count;
    ++version_;  // the candidates' buckets looked up so far are gone
    part_pairs::MergeInput in;
    in.recent = &recent_;
    in.batch = batch;
    in.count = count;
    in.code_mask = code_mask_;
    in.run = run_keys_.get();
    in.merging = recent_generation_ + 1;
    in.budget = budget_;
    for (int f = 0; f < kFilings; ++f) part_pairs::MergeFiling(filings_, f, in);
    RecentMerged(merged);
  }

  MemoryBudget* budget_;  // charged for every block; null: nothing charged
  int code_len_;
  CodeValue code_mask_;
  uint64_t min_recent_;
  part_pairs::Filings filings_;
  // The keys of a run's candidates; null: candidates of any key.
  std::unique_ptr<const part_pairs::RunKeys> run_keys_;

  RecentCodes recent_;
  uint64_t recent_limit_ = min_recent_;
  uint64_t recent_count_ = 0;
  // Counts the recent parts merged; a shard whose recent_merged is one
  // more holds the codes of the recent part now in use.
  uint64_t recent_generation_ = 0;
  uint64_t merged_codes_ = 0;
  // Changes whenever a merge may change the stretches or the recent part's
  // size: look-aheads of an older version are filled anew.
  uint64_t version_ = 1;
  mutable part_pairs::LookAheads look_aheads_;
};

}  // namespace

std::unique_ptr<DistanceIndex> MakePartPairsIndex(int code_len, const uint8_t* keys, int key_count,
                                                  uint32_t first_merge_after,
                                                  MemoryBudget* budget) {
  return std::make_unique<PartPairsIndex>(code_len, keys, key_count, first_merge_after, budget,
                                          false);
}

std::unique_ptr<DistanceIndex> MakeRunPartPairsIndex(int code_len, const uint8_t* keys,
                                                     int key_count, uint32_t first_merge_after,
                                                     MemoryBudget* budget) {
  return std::make_unique<PartPairsIndex>(code_len, keys, key_count, first_merge_after, budget,
                                          true);
}

}  // namespace codepregen
