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
