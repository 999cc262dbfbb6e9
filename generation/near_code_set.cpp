/*
 * Hashes a code list into three bucketed copies and answers near-code questions from them. The
 * constructor fixes one bucket count for all three before filing, since a question must hash its
 * masked code exactly as the filing did.
 */
#include "generation/near_code_set.h"

#include "generation/prefetch.h"

namespace codepregen {

NearCodeSet::NearCodeSet(int code_len, const std::vector<CodeValue>& codes, MemoryBudget* budget)
    : code_len_(code_len), charge_(budget) {
  while ((size_t{1} << bucket_bits_) < codes.size()) ++bucket_bits_;
  const uint64_t buckets = uint64_t{1} << bucket_bits_;
  // Charged before File allocates, so that a refusal by the budget comes first.
  charge_.Set(3 * (codes.size() * sizeof(CodeValue) + (buckets + 1) * sizeof(uint32_t)));
  // Groups of positions [0, a), [a, b), [b, code_len), counted from the
  // right; each filing leaves one group out.
  const int a = code_len / 3;
  // For 10 digits a = 3 and b = 6: groups of 3, 3 and 4 digits.
  const int b = 2 * code_len / 3;
  const CodeValue all = LowGroups(code_len);
  const CodeValue groups[3] = {LowGroups(a), LowGroups(b) & ~LowGroups(a), all & ~LowGroups(b)};
  for (int i = 0; i < 3; ++i) {
    filings_[i].mask = all & ~groups[i];
    File(&filings_[i], codes);
  }
}

size_t NearCodeSet::BucketOf(CodeValue key) const {
  // With no bits the shift below would be by 64, which is undefined.
  if (bucket_bits_ == 0) return 0;
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bucket_bits_));
}

void NearCodeSet::File(Filing* filing, const std::vector<CodeValue>& codes) {
  // Counted, then placed: every bucket's codes lie together, in one array.
  filing->starts.assign((size_t{1} << bucket_bits_) + 1, 0);
  // Counted one slot up, so that the sums give starts: counts 2, 0, 3 become 0, 2, 2, 5.
  for (CodeValue code : codes) ++filing->starts[BucketOf(code & filing->mask) + 1];
  for (size_t b = 1; b < filing->starts.size(); ++b) filing->starts[b] += filing->starts[b - 1];
  filing->codes.resize(codes.size());
  std::vector<uint32_t> next(filing->starts.begin(), filing->starts.end() - 1);
  for (CodeValue code : codes) filing->codes[next[BucketOf(code & filing->mask)]++] = code;
}

bool NearCodeSet::HasNearIn(const Filing& filing, CodeValue code) const {
  const size_t bucket = BucketOf(code & filing.mask);
  for (uint32_t i = filing.starts[bucket]; i < filing.starts[bucket + 1]; ++i) {
    // Different keys can share a bucket, so the whole codes decide.
    if (WithinOneDigit((filing.codes[i] ^ code) & LowGroups(code_len_))) return true;
  }
  return false;
}

bool NearCodeSet::HasNear(CodeValue code) const {
  // Ten-digit codes differing only at position 4 meet in filings_[1], whose mask drops positions 3
  // to 5.
  return HasNearIn(filings_[0], code) || HasNearIn(filings_[1], code) ||
         HasNearIn(filings_[2], code);
}

void NearCodeSet::Prefetch(CodeValue code) const {
  // Only the bucket's start is requested; where its codes lie is known once that is read.
  for (const Filing& filing : filings_) PrefetchLine(&filing.starts[BucketOf(code & filing.mask)]);
}

bool HasNearByScan(const std::vector<CodeValue>& codes, CodeValue code, int code_len) {
  for (CodeValue other : codes) {
    if (DifferingDigits(other, code, code_len, 2) < 2) return true;
  }
  return false;
}

}  // namespace codepregen
