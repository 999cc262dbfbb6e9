#include "generation/near_code_set.h"

namespace codepregen {

NearCodeSet::NearCodeSet(int code_len, const std::vector<CodeValue>& codes) : code_len_(code_len) {
  while ((size_t{1} << bucket_bits_) < codes.size()) ++bucket_bits_;
  const uint64_t buckets = uint64_t{1} << bucket_bits_;
  charge_.Set(2 * (codes.size() * sizeof(CodeValue) + (buckets + 1) * sizeof(uint32_t)));
  // The right half's digits, then the left half's: a code is filed by
  // exactly the digits of one half.
  const int right = code_len / 2;
  halves_[0].mask = LowGroups(right);
  halves_[1].mask = LowGroups(code_len) & ~LowGroups(right);
  for (Half& half : halves_) File(&half, codes);
}

size_t NearCodeSet::BucketOf(CodeValue key) const {
  if (bucket_bits_ == 0) return 0;
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bucket_bits_));
}

void NearCodeSet::File(Half* half, const std::vector<CodeValue>& codes) {
  // Counted, then placed: every bucket's codes lie together, in one array.
  half->starts.assign((size_t{1} << bucket_bits_) + 1, 0);
  for (CodeValue code : codes) ++half->starts[BucketOf(code & half->mask) + 1];
  for (size_t b = 1; b < half->starts.size(); ++b) half->starts[b] += half->starts[b - 1];
  half->codes.resize(codes.size());
  std::vector<uint32_t> next(half->starts.begin(), half->starts.end() - 1);
  for (CodeValue code : codes) half->codes[next[BucketOf(code & half->mask)]++] = code;
}

bool NearCodeSet::HasNearIn(const Half& half, CodeValue code) const {
  const size_t bucket = BucketOf(code & half.mask);
  for (uint32_t i = half.starts[bucket]; i < half.starts[bucket + 1]; ++i) {
    if (DifferingDigits(half.codes[i], code, code_len_, 2) < 2) return true;
  }
  return false;
}

bool NearCodeSet::HasNear(CodeValue code) const {
  return HasNearIn(halves_[0], code) || HasNearIn(halves_[1], code);
}

bool HasNearByScan(const std::vector<CodeValue>& codes, CodeValue code, int code_len) {
  for (CodeValue other : codes) {
    if (DifferingDigits(other, code, code_len, 2) < 2) return true;
  }
  return false;
}

}  // namespace codepregen
