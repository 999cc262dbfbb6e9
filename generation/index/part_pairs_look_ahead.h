// A part-pairs look-up in its steps (Prefetch, PrefetchMatches, HasNear):
// what a candidate looked up ahead keeps between them, so that its keys
// are computed once and each step asks for the memory the next will read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "generation/code_value.h"
#include "generation/index/part_pairs_filing.h"
#include "generation/index/recent_codes.h"
#include "generation/index/within_one_digit_scan.h"
#include "generation/prefetch.h"

namespace codepregen {
namespace part_pairs {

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

// Valid while the stretches and the recent part's size stay as they were
// when it was filled: its |version| then is the index's.
struct LookAhead {
  CodeValue candidate = ~CodeValue{0};  // no candidate has all bits set
  uint64_t version = 0;
  uint64_t filled = 0;  // the Take that filled it, counted from 1
  bool buckets_read = false;
  Where where[kFilings];
  size_t home[kFilings] = {};
};

// The look-aheads of the last candidates, each in one of two places of its
// own: eight times those in flight.
class LookAheads {
 public:
  // The place for a new look-ahead of |candidate|: of its two places, the
  // one filled longer ago, which is no longer in flight.
  LookAhead& Take(CodeValue candidate) {
    const size_t place = PlaceOf(candidate);
    LookAhead& first = places_[place];
    LookAhead& second = places_[place ^ 1];
    LookAhead& ahead = first.filled <= second.filled ? first : second;
    ahead.filled = ++taken_;
    return ahead;
  }
  // The look-ahead of |candidate|, when it is kept and of |version|.
  LookAhead* Find(CodeValue candidate, uint64_t version) {
    const size_t place = PlaceOf(candidate);
    for (size_t at : {place, place ^ 1}) {
      LookAhead& ahead = places_[at];
      if (ahead.candidate == candidate && ahead.version == version) return &ahead;
    }
    return nullptr;
  }

  // The first of the two places of |candidate| is PlaceOf(candidate),
  // the second the other of its pair.
  static size_t PlaceOf(CodeValue candidate) {
    return static_cast<size_t>((candidate * 0x9E3779B97F4A7C15ull) >> (64 - kPlaceBits));
  }

 private:
  static constexpr int kPlaceBits = 6;

  LookAhead places_[size_t{1} << kPlaceBits];
  uint64_t taken_ = 0;
};

// Fills |ahead| for |candidate| and asks for the directory entries and
// the recent part's homes. REQUIRES: |candidate| is all decimal digits,
// nothing above the code's groups.
inline void Fill(const Filings& filings, const RecentCodes& recent, uint64_t version,
                 CodeValue candidate, LookAhead* ahead) {
  ahead->candidate = candidate;
  ahead->version = version;
  ahead->buckets_read = false;
  for (int f = 0; f < kFilings; ++f) {
    const Filing& filing = filings[f];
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
    ahead->home[f] = recent.Home(full >> filing.part_bits, filing.key_bits, f);
    recent.PrefetchHome(ahead->home[f]);
  }
}

// Reads the buckets' extents and asks for every line the scan will read
// of them, from the one a bucket starts in: a bucket of some sixteen
// entries seldom starts on a line's first byte, so it mostly spans two,
// and the scan reads whole vectors of eight entries past its end.
inline void ReadBuckets(LookAhead* ahead) {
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

// The answer for |candidate| from its buckets and, when it holds any
// codes, the recent part. REQUIRES: ReadBuckets(&ahead) done.
inline bool AnswerOf(const LookAhead& ahead, const Filings& filings, const RecentCodes& recent,
                     bool any_recent, CodeValue candidate, CodeValue code_mask) {
  for (int f = 0; f < kFilings; ++f) {
    const Where& w = ahead.where[f];
    if (w.end > w.begin &&
        AnyWithinOneDigit(w.first, w.end - w.begin, w.lane, w.entry, filings[f].part_bits)) {
      return true;
    }
  }
  if (!any_recent) return false;
  for (int f = 0; f < kFilings; ++f) {
    if (recent.AnyWithinOneDigit(ahead.home[f], candidate, code_mask)) return true;
  }
  return false;
}

}  // namespace part_pairs
}  // namespace codepregen
