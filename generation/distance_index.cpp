#include "generation/distance_index.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace codepregen {
namespace {

constexpr uint64_t kPowersOfTen[] = {
    1ull,          10ull,          100ull,          1000ull,
    10000ull,      100000ull,      1000000ull,      10000000ull,
    100000000ull,  1000000000ull,  10000000000ull,  100000000000ull,
    1000000000000ull, 10000000000000ull, 100000000000000ull};

inline unsigned Group(CodeValue code, int position) {
  return static_cast<unsigned>((code >> (4 * position)) & 0xF);
}

// For short codes the whole decimal space fits in a bitmap (10^9 bits is
// 125 MB): each stored code marks itself and every decimal code one digit
// away, so a candidate costs one bit test whatever the table holds.
class BlockedBitmap final : public DistanceIndex {
 public:
  explicit BlockedBitmap(int code_len) : code_len_(code_len) {
    size_t words = (kPowersOfTen[code_len] + 63) / 64;
    // calloc hands out untouched zero pages: memory is only spent where
    // codes actually fall.
    bits_ = static_cast<uint64_t*>(std::calloc(words, sizeof(uint64_t)));
    if (!bits_) throw std::bad_alloc();
    bytes_ = words * sizeof(uint64_t);
  }
  ~BlockedBitmap() override { std::free(bits_); }
  BlockedBitmap(const BlockedBitmap&) = delete;
  BlockedBitmap& operator=(const BlockedBitmap&) = delete;

  void Add(const CodeValue* codes, uint32_t slot) override {
    CodeValue code = codes[slot];
    int letters = 0;
    int letter_position = 0;
    for (int i = 0; i < code_len_; ++i) {
      if (Group(code, i) > 9) {
        ++letters;
        letter_position = i;
      }
    }
    // A code with a letter group (a PIN from the database) is one digit away
    // only from the decimal codes that replace that letter; with two letters
    // no decimal code comes near it.
    if (letters >= 2) return;
    if (letters == 1) {
      CodeValue cleared = code & ~(CodeValue{0xF} << (4 * letter_position));
      uint64_t base = ToNumber(cleared);
      for (uint64_t d = 0; d < 10; ++d) Set(base + d * kPowersOfTen[letter_position]);
      return;
    }
    uint64_t number = ToNumber(code);
    Set(number);
    for (int i = 0; i < code_len_; ++i) {
      uint64_t own = Group(code, i);
      uint64_t base = number - own * kPowersOfTen[i];
      for (uint64_t d = 0; d < 10; ++d) {
        if (d != own) Set(base + d * kPowersOfTen[i]);
      }
    }
  }

  bool HasNear(const CodeValue*, CodeValue candidate) const override {
    uint64_t number = ToNumber(candidate);
    return (bits_[number >> 6] >> (number & 63)) & 1;
  }

  size_t MemoryBytes() const override { return bytes_; }

 private:
  uint64_t ToNumber(CodeValue code) const {
    uint64_t number = 0;
    for (int i = code_len_ - 1; i >= 0; --i) number = number * 10 + Group(code, i);
    return number;
  }
  void Set(uint64_t number) { bits_[number >> 6] |= uint64_t{1} << (number & 63); }

  int code_len_;
  uint64_t* bits_ = nullptr;
  size_t bytes_ = 0;
};

// For long codes: the digit positions are cut into blocks of two. A stored
// code one digit away from a candidate agrees with it outside the block that
// holds the differing digit, so one exact look-up per block, keyed by the
// code with that block blanked, finds it. Codes that agree outside a block
// of two digits and are two digits apart from each other number at most ten,
// so a look-up stays short however full the table gets.
//
// The table is open addressing with linear probing over slot numbers into
// the code table, with a parallel byte of hash per entry so that a look-up
// reads the code table only for likely matches.
class BlockHashIndex final : public DistanceIndex {
 public:
  explicit BlockHashIndex(int code_len)
      : code_len_(code_len), blocks_((code_len + 1) / 2) {
    for (int j = 0; j < blocks_; ++j) {
      CodeValue mask = CodeValue{0xF} << (8 * j);
      if (2 * j + 1 < code_len_) mask |= CodeValue{0xF} << (8 * j + 4);
      masks_[j] = mask;
    }
    Resize(kInitialEntries);
  }

  void Add(const CodeValue* codes, uint32_t slot) override {
    if ((used_ + blocks_) * 8 > capacity_ * 7) Resize(capacity_ + capacity_ / 2, codes);
    Insert(codes[slot], slot);
    if (slot >= added_) added_ = slot + 1;
  }

  bool HasNear(const CodeValue* codes, CodeValue candidate) const override {
    for (int j = 0; j < blocks_; ++j) {
      CodeValue outside = candidate & ~masks_[j];
      uint64_t hash = Hash(outside, j);
      uint8_t tag = TagOf(hash);
      for (size_t pos = PositionOf(hash); tags_[pos] != 0; pos = Next(pos)) {
        if (tags_[pos] != tag) continue;
        CodeValue stored = codes[slots_[pos]];
        if ((stored & ~masks_[j]) == outside &&
            DifferingDigits(stored, candidate, code_len_, 2) < 2) {
          return true;
        }
      }
    }
    return false;
  }

  size_t MemoryBytes() const override {
    return capacity_ * (sizeof(uint32_t) + sizeof(uint8_t));
  }

 private:
  static constexpr size_t kInitialEntries = 4096;

  static uint64_t Hash(CodeValue outside, int block) {
    uint64_t x = outside ^ (static_cast<uint64_t>(block) << 60);
    // The finaliser of MurmurHash3: every input bit reaches every output bit.
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
  }
  static uint8_t TagOf(uint64_t hash) { return static_cast<uint8_t>((hash & 0x7F) + 1); }
  // Maps the hash's high bits onto 0..capacity-1 without a division.
  size_t PositionOf(uint64_t hash) const {
    return static_cast<size_t>((static_cast<unsigned __int128>(hash) * capacity_) >> 64);
  }
  size_t Next(size_t pos) const { return pos + 1 == capacity_ ? 0 : pos + 1; }

  void Insert(CodeValue code, uint32_t slot) {
    for (int j = 0; j < blocks_; ++j) {
      uint64_t hash = Hash(code & ~masks_[j], j);
      size_t pos = PositionOf(hash);
      while (tags_[pos] != 0) pos = Next(pos);
      tags_[pos] = TagOf(hash);
      slots_[pos] = slot;
    }
    used_ += blocks_;
  }

  void Resize(size_t capacity, const CodeValue* codes = nullptr) {
    capacity_ = capacity;
    std::vector<uint8_t>(capacity, 0).swap(tags_);
    std::vector<uint32_t>(capacity).swap(slots_);
    used_ = 0;
    for (uint32_t slot = 0; slot < added_; ++slot) Insert(codes[slot], slot);
  }

  int code_len_;
  int blocks_;
  CodeValue masks_[(kMaxCodeLen + 1) / 2] = {};
  std::vector<uint8_t> tags_;
  std::vector<uint32_t> slots_;
  size_t capacity_ = 0;
  size_t used_ = 0;
  uint32_t added_ = 0;
};

}  // namespace

std::unique_ptr<DistanceIndex> MakeDistanceIndex(int code_len) {
  if (code_len <= 9) return std::make_unique<BlockedBitmap>(code_len);
  return std::make_unique<BlockHashIndex>(code_len);
}

}  // namespace codepregen
