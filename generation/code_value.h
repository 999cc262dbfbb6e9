// A code held as one decimal digit per four-bit group: the rightmost digit in
// bits 0..3. Its digit text is exactly the code length in characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace codepregen {

using CodeValue = uint64_t;

constexpr int kMinCodeLen = 5;
constexpr int kMaxCodeLen = 14;

// Throws Failure "Длина код должна быть от 5 до 14" unless
// kMinCodeLen <= code_len <= kMaxCodeLen.
void CheckCodeLen(int code_len);

// Reads |text| as a hexadecimal number, so that a digit string yields exactly
// its packed value; groups may hold 10..15 for letters a..f. Throws
// ConversionFailure "'$<text>' is not a valid integer value".
CodeValue CodeFromText(std::string_view text);

// Writes the |code_len| digit characters of |code| to |out|, leftmost first.
// No terminator, no allocation.
void CodeToDigits(CodeValue code, int code_len, char* out);

std::string CodeToText(CodeValue code, int code_len);

// The general decimal conversion for 32-bit integers: leading blanks and a
// sign allowed, nothing after the digits. Throws ConversionFailure
// "'<text>' is not a valid integer value".
int32_t IntegerFromText(std::string_view text);

// Message of a conversion failure for |text|.
std::string ConversionMessage(std::string_view text);

// The mask of the |count| rightmost digit groups.
inline CodeValue LowGroups(int count) {
  return count >= 16 ? ~CodeValue{0} : (CodeValue{1} << (4 * count)) - 1;
}

// 10^n for every digit position of a code: the weight of position n (counted
// from the right) when the code is read as a decimal number.
constexpr uint64_t kPowersOfTen[kMaxCodeLen + 1] = {
    1ull,           10ull,           100ull,           1000ull,           10000ull,
    100000ull,      1000000ull,      10000000ull,      100000000ull,      1000000000ull,
    10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull, 100000000000000ull};

// |digits| read as a decimal number. REQUIRES: every group holds a decimal
// digit (mask off the groups that do not count). Pairs of digits, then pairs
// of pairs, and so on, are combined in all lanes of the word at once.
inline uint64_t DecimalNumber(CodeValue digits) {
  uint64_t x = digits;
  x = (x & 0x0F0F0F0F0F0F0F0Full) + ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) * 10;
  x = (x & 0x00FF00FF00FF00FFull) + ((x >> 8) & 0x00FF00FF00FF00FFull) * 100;
  x = (x & 0x0000FFFF0000FFFFull) + ((x >> 16) & 0x0000FFFF0000FFFFull) * 10000;
  return (x & 0xFFFFFFFFull) + (x >> 32) * 100000000;
}

namespace code_value_detail {
// Four decimal digits of |v| < 10^4 as four-bit groups: the two pairs of
// digits in two 16-bit lanes, then the tens of both lanes at once (v * 103
// >> 10 is v / 10 for v < 179, and no lane carries into the other).
inline uint32_t FourDigits(uint32_t v) {
  const uint32_t high = (v * 5243) >> 19;  // v / 100 for v < 43699
  const uint32_t lanes = (high << 16) | (v - high * 100);
  const uint32_t tens = ((lanes * 103) >> 10) & 0x000F000F;
  const uint32_t groups = (tens << 4) | (lanes - tens * 10);
  return (groups & 0xFF) | ((groups >> 8) & 0xFF00);
}
}  // namespace code_value_detail

// The inverse of DecimalNumber: the |kDigits| lowest decimal digits of
// |v| < 10^kDigits as a code value.
template <int kDigits>
inline CodeValue DecimalGroups(uint64_t v) {
  static_assert(kDigits <= 16, "a code value holds 16 groups");
  if constexpr (kDigits <= 4) {
    return code_value_detail::FourDigits(static_cast<uint32_t>(v));
  } else if constexpr (kDigits <= 8) {
    const uint32_t low = static_cast<uint32_t>(v % 10000);
    const uint32_t high = static_cast<uint32_t>(v / 10000);
    return (CodeValue{code_value_detail::FourDigits(high)} << 16) |
           code_value_detail::FourDigits(low);
  } else {
    const uint32_t low8 = static_cast<uint32_t>(v % 100000000);
    const uint32_t high8 = static_cast<uint32_t>(v / 100000000);
    return (DecimalGroups<kDigits - 8>(high8) << 32) | DecimalGroups<8>(low8);
  }
}

// Digit group |group| of |code|, counted from the right; 10..15 are letters.
inline unsigned Group(CodeValue code, int group) {
  return static_cast<unsigned>((code >> (4 * group)) & 0xF);
}

// The letter groups among the |code_len| groups of a code: how many, and
// where the leftmost one is (meaningful when there is exactly one).
struct LetterGroups {
  int count = 0;
  int position = 0;
};
inline LetterGroups FindLetterGroups(CodeValue code, int code_len) {
  LetterGroups letters;
  for (int g = 0; g < code_len; ++g) {
    if (Group(code, g) > 9) {
      ++letters.count;
      letters.position = g;
    }
  }
  return letters;
}

// Turns |*diff| into a value that is nonzero exactly when two or more of its
// four-bit groups are: for diff = a ^ b over the groups that count, when a
// and b differ in more than one digit position (DifferingDigits(a, b, len,
// 2) == 2). Each group is first folded onto its lowest bit
// (|group_low_bits| holds that bit of every group), then the lowest of
// those bits is cleared: anything left is a second difference. Without
// branches, so that the indexes' scans compare a word, or a vector of
// words, per step; in place, so that vectors wider than the build's
// registers pass by address.
template <typename Word, typename Mask>
inline void KeepSecondDifferingGroup(Word* diff, Mask group_low_bits) {
  Word folded = *diff | (*diff >> 1);
  folded = (folded | (folded >> 2)) & group_low_bits;
  *diff = folded & (folded - 1);
}
inline bool WithinOneDigit(CodeValue diff) {
  KeepSecondDifferingGroup(&diff, 0x1111111111111111ull);
  return diff == 0;
}
inline bool WithinOneDigit(uint32_t diff) {
  KeepSecondDifferingGroup(&diff, 0x11111111u);
  return diff == 0;
}

// Digit positions (counted from the right, over |code_len| groups) in which
// |a| and |b| differ, counting no further than |limit|.
inline int DifferingDigits(CodeValue a, CodeValue b, int code_len, int limit) {
  CodeValue diff = a ^ b;
  int count = 0;
  for (int i = 0; i < code_len && count < limit; ++i) {
    if (diff & 0xF) ++count;
    diff >>= 4;
  }
  return count;
}

}  // namespace codepregen
