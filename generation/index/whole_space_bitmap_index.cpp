#include "generation/index/whole_space_bitmap_index.h"

#include "generation/keyed_digit_sets.h"
#include "generation/prefetch.h"
#include "platform/large_memory.h"

namespace codepregen {
namespace {

// For short codes the whole decimal space fits in a bitmap (10^9 bits is
// 125 MB): each stored code marks itself and every decimal code one digit
// away, so a candidate costs one bit test whatever the table holds. Marking
// costs 9 * code_len bits per stored code, but a code is stored once and
// near saturation hundreds of candidates are tested for each one.
class WholeSpaceBitmapIndex final : public DistanceIndex {
 public:
  WholeSpaceBitmapIndex(int code_len, MemoryBudget* budget)
      : code_len_(code_len), low_groups_(LowGroups(code_len)) {
    // Two words more than the codes need: the marks of the two lowest
    // digits are written a word or two at a time and may reach past the
    // last code's word with nothing to set there.
    const size_t words = (kPowersOfTen[code_len] + 63) / 64 + 2;
    storage_ = LargeZeroedBlock(words * sizeof(uint64_t), budget);
    bits_ = static_cast<uint64_t*>(storage_.data());
  }
  WholeSpaceBitmapIndex(const WholeSpaceBitmapIndex&) = delete;
  WholeSpaceBitmapIndex& operator=(const WholeSpaceBitmapIndex&) = delete;

  void Add(const CodeValue* codes, uint32_t slot) override {
    CodeValue code = codes[slot];
    const LetterGroups letters = FindLetterGroups(code, code_len_);
    // A code with a letter group (a PIN from the database) is one digit away
    // only from the decimal codes that replace that letter; with two letters
    // no decimal code comes near it.
    if (letters.count >= 2) return;
    if (letters.count == 1) {
      CodeValue cleared = code & ~(CodeValue{0xF} << (4 * letters.position));
      uint64_t base = ToNumber(cleared);
      for (uint64_t d = 0; d < 10; ++d) Set(base + d * kPowersOfTen[letters.position]);
      return;
    }
    // Each position's ten values, the code's own among them. The two lowest
    // positions' values lie within 10 and 91 bits: a few whole words each.
    const uint64_t number = ToNumber(code);
    SetPattern(number - Group(code, 0), kTenInARow, 0);
    SetPattern(number - Group(code, 1) * 10, kEveryTenthLow, kEveryTenthHigh);
    for (int i = 2; i < code_len_; ++i) {
      const uint64_t base = number - Group(code, i) * kPowersOfTen[i];
      for (uint64_t d = 0; d < 10; ++d) Set(base + d * kPowersOfTen[i]);
    }
  }

  bool HasNear(const CodeValue*, CodeValue candidate) const override {
    uint64_t number = ToNumber(candidate);
    return (bits_[number >> 6] >> (number & 63)) & 1;
  }

  void Prefetch(CodeValue candidate) const override {
    PrefetchLine(bits_ + (ToNumber(candidate) >> 6));
  }

  // Up to 7 digits the generators number candidates as decimal numbers,
  // which is how this bitmap numbers its bits; longer codes carry a key.
  CandidateBits BitsForCandidatesOf(uint8_t) const override {
    CandidateBits bits;
    if (!CarriesKey(code_len_)) bits.words = bits_;
    return bits;
  }

  bool ReadsStoredCodes() const override { return false; }
  size_t MemoryBytes() const override { return storage_.size(); }

 private:
  // The code's lowest code_len groups, all decimal digits, read as a
  // decimal number.
  uint64_t ToNumber(CodeValue code) const { return DecimalNumber(code & low_groups_); }
  void Set(uint64_t number) { bits_[number >> 6] |= uint64_t{1} << (number & 63); }

  // Bits 0 to 9; bits 0, 10, ..., 90 as a low and a high word.
  static constexpr uint64_t kTenInARow = 0x3FF;
  static constexpr uint64_t kEveryTenthLow = 0x1004010040100401ull;   // 0 to 60
  static constexpr uint64_t kEveryTenthHigh = 0x0000000004010040ull;  // 70 to 90

  // Sets the bits of the 128-bit pattern high:low moved up to bit |first|.
  void SetPattern(uint64_t first, uint64_t low, uint64_t high) {
    uint64_t* word = bits_ + (first >> 6);
    const unsigned shift = first & 63;
    word[0] |= low << shift;
    if (shift == 0) {
      word[1] |= high;
    } else {
      word[1] |= (low >> (64 - shift)) | (high << shift);
      word[2] |= high >> (64 - shift);
    }
  }

  int code_len_;
  CodeValue low_groups_;
  LargeZeroedBlock storage_;
  uint64_t* bits_ = nullptr;
};

}  // namespace

std::unique_ptr<DistanceIndex> MakeWholeSpaceBitmapIndex(int code_len, MemoryBudget* budget) {
  return std::make_unique<WholeSpaceBitmapIndex>(code_len, budget);
}

}  // namespace codepregen
