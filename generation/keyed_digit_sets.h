// The digit sets that carry the key byte in codes of 8 digits and more.
//
// This table is a setting of the deployment: whatever recognises the key of a
// code must hold the same table, so it is never to be changed once codes have
// been issued with it. It comes from the build setting
// CODEPREGEN_KEYED_DIGIT_SETS (cmake/KeyedDigitSets.cmake checks it and makes
// keyed_digit_sets_setting.h). For keyed position p (1 = second digit of the
// code, 7 = eighth), bit p-1 of the key selects set 1 or set 0; the two sets
// of a position share no digit.
#pragma once

#include <cstdint>

#include "generation/code_value.h"
#include "generation/keyed_digit_sets_setting.h"

namespace codepregen {

// Codes of this many digits and more carry a key in their digits 2 to 8.
constexpr int kFirstKeyedLength = 8;
constexpr bool CarriesKey(int code_len) { return code_len >= kFirstKeyedLength; }

constexpr int kKeyedPositions = 7;
constexpr int kDigitsPerSet = 5;
// The choices of one digit per keyed position from a key's sets: 5^7.
constexpr uint32_t kSetIndexSpace = 78125;

// Keys as codes carry them: the low seven bits of a key byte, one bit per
// keyed position. Bit 7 of a key byte reaches no digit.
constexpr int kCarriedKeys = 1 << kKeyedPositions;
constexpr int CarriedKey(int key_byte) { return key_byte & (kCarriedKeys - 1); }

// The digit groups of a keyed code, counted from the right as in a code
// value: the trailing digits 0 .. TrailingDigits - 1, then keyed position
// p + 1 (p = 0 for the second digit of the code) at KeyedGroup(p), the
// leading digit at code_len - 1. REQUIRES: CarriesKey(code_len).
constexpr int TrailingDigits(int code_len) { return code_len - 1 - kKeyedPositions; }
constexpr int KeyedGroup(int code_len, int p) {
  return TrailingDigits(code_len) + kKeyedPositions - 1 - p;
}

// How many codes of |code_len| digits carry one given key (low seven bits):
// the leading digit free, one of five at each keyed position, the trailing
// digits free. REQUIRES: 8 <= code_len <= kMaxCodeLen.
constexpr uint64_t KeyedSubspaceSize(int code_len) {
  return 10 * uint64_t{kSetIndexSpace} * kPowersOfTen[TrailingDigits(code_len)];
}

// [position 1..7 as 0..6][set 0 or 1][entry 0..4]
constexpr char kKeyedDigitSets[kKeyedPositions][2][kDigitsPerSet] =
    CODEPREGEN_KEYED_DIGIT_SETS_INITIALIZER;

// The table with each set's digits in ascending order ("02468/13579,..."),
// and the first twelve hexadecimal digits of its SHA-256: what an operator
// compares to confirm that generator and issuing side hold the same sets.
constexpr char kKeyedDigitSetsCanonical[] = CODEPREGEN_KEYED_DIGIT_SETS_CANONICAL;
constexpr char kKeyedDigitSetsFingerprint[] = CODEPREGEN_KEYED_DIGIT_SETS_FINGERPRINT;

namespace keyed_digit_sets_detail {
// The build setting is checked when it is configured; this catches a header
// made some other way.
constexpr bool PositionIsSound(int p) {
  bool used[10] = {};
  for (int set = 0; set < 2; ++set) {
    for (int e = 0; e < kDigitsPerSet; ++e) {
      const char c = kKeyedDigitSets[p][set][e];
      if (c < '0' || c > '9' || used[c - '0']) return false;
      used[c - '0'] = true;
    }
  }
  return true;
}
constexpr bool TableIsSound() {
  for (int p = 0; p < kKeyedPositions; ++p) {
    if (!PositionIsSound(p)) return false;
  }
  return true;
}
}  // namespace keyed_digit_sets_detail

static_assert(keyed_digit_sets_detail::TableIsSound(),
              "each keyed position needs two sets of five distinct digits sharing none");

// Where a digit stands at a keyed position: in which set (0 or 1; -1 for a
// group value in neither, a letter) and at which entry of it.
struct DigitPlace {
  int8_t set;
  int8_t rank;
};

// The weight of keyed position p + 1's entry in the set indices, which
// read the seven entries as one number in base 5, position 1 first: 5^(6-p).
constexpr uint32_t SetIndexWeight(int p) {
  uint32_t weight = 1;
  for (int q = p + 1; q < kKeyedPositions; ++q) weight *= kDigitsPerSet;
  return weight;
}

namespace keyed_digit_sets_detail {
struct DigitPlaces {
  DigitPlace place[kKeyedPositions][16];
};
constexpr DigitPlaces MakeDigitPlaces() {
  DigitPlaces table{};
  for (int p = 0; p < kKeyedPositions; ++p) {
    for (int d = 0; d < 16; ++d) table.place[p][d] = DigitPlace{-1, 0};
    for (int set = 0; set < 2; ++set) {
      for (int e = 0; e < kDigitsPerSet; ++e) {
        DigitPlace& place = table.place[p][kKeyedDigitSets[p][set][e] - '0'];
        place.set = static_cast<int8_t>(set);
        place.rank = static_cast<int8_t>(e);
      }
    }
  }
  return table;
}
constexpr DigitPlaces kDigitPlaces = MakeDigitPlaces();

// Per keyed position and group value, the digit's set bit at bit
// kKeyShift + p and its entry times SetIndexWeight(p) below: summed over
// the positions, the key and the set indices at once. A letter adds all
// ones, which callers never let in.
constexpr int kKeyShift = 20;
static_assert(kSetIndexSpace <= (1u << kKeyShift), "the set indices fit below the key");
struct PackedPlaces {
  uint32_t packed[kKeyedPositions][16];
};
constexpr PackedPlaces MakePackedPlaces() {
  PackedPlaces table{};
  for (int p = 0; p < kKeyedPositions; ++p) {
    for (int d = 0; d < 16; ++d) {
      const DigitPlace place = kDigitPlaces.place[p][d];
      table.packed[p][d] = place.set < 0
                               ? ~uint32_t{0}
                               : (static_cast<uint32_t>(place.set) << (kKeyShift + p)) |
                                     static_cast<uint32_t>(place.rank) * SetIndexWeight(p);
    }
  }
  return table;
}
constexpr PackedPlaces kPackedPlaces = MakePackedPlaces();
}  // namespace keyed_digit_sets_detail

// The set and entry of group value |digit| at keyed position |p| + 1.
constexpr DigitPlace PlaceOfDigit(int p, unsigned digit) {
  return keyed_digit_sets_detail::kDigitPlaces.place[p][digit & 0xF];
}

// The key (low seven bits) that a code of |code_len| digits carries in
// its digits 2 to 8, or -1 when one of them is in neither set of its
// position. The two sets of a position hold all ten digits between them, so
// every all-decimal code carries some key. REQUIRES: CarriesKey(code_len).
constexpr int KeyCarriedBy(CodeValue code, int code_len) {
  int key = 0;
  for (int p = 0; p < kKeyedPositions; ++p) {
    const int set = PlaceOfDigit(p, Group(code, KeyedGroup(code_len, p))).set;
    if (set < 0) return -1;
    key |= set << p;
  }
  return key;
}

// The KeyedSubspaceSize(code_len) codes of one key, and the generators
// that draw a candidate as one number and the bitmaps that keep one bit per
// code number them alike, in mixed radix, most significant first: the
// leading digit (ten values), the entry of each keyed digit in its set from
// position 1 to 7 (five values each), then the trailing digits (ten each).
// KeyedCodeOfNumber and KeyedNumberOfCode are each other's inverse.
struct KeyedNumber {
  int key = 0;  // low seven bits
  uint64_t number = 0;
};

// REQUIRES: CarriesKey(code_len), and the code's code_len groups all
// decimal digits.
inline KeyedNumber KeyedNumberOfCode(CodeValue code, int code_len) {
  using keyed_digit_sets_detail::kKeyShift;
  uint32_t packed = 0;
  for (int p = 0; p < kKeyedPositions; ++p) {
    packed +=
        keyed_digit_sets_detail::kPackedPlaces.packed[p][Group(code, KeyedGroup(code_len, p))];
  }
  const int trailing = TrailingDigits(code_len);
  const uint64_t head = uint64_t{Group(code, code_len - 1)} * kSetIndexSpace +
                        (packed & ((uint32_t{1} << kKeyShift) - 1));
  KeyedNumber result;
  result.key = static_cast<int>(packed >> kKeyShift) & (kCarriedKeys - 1);
  result.number = head * kPowersOfTen[trailing] + DecimalNumber(code & LowGroups(trailing));
  return result;
}

// The code of |kTrailing| + 8 digits numbered |number| among the codes of
// |key|. REQUIRES: number < KeyedSubspaceSize(kTrailing + 8).
template <int kTrailing>
inline CodeValue KeyedCodeOfNumber(uint64_t number, uint8_t key) {
  const uint32_t head = static_cast<uint32_t>(number / kPowersOfTen[kTrailing]);
  uint32_t indices = head % kSetIndexSpace;
  CodeValue keyed = 0;
  for (int p = kKeyedPositions - 1; p >= 0; --p) {
    const uint32_t r = indices % kDigitsPerSet;
    indices /= kDigitsPerSet;
    const unsigned digit = static_cast<unsigned>(kKeyedDigitSets[p][(key >> p) & 1][r]) & 0xF;
    keyed |= CodeValue{digit} << (4 * (kKeyedPositions - 1 - p));
  }
  CodeValue value = (CodeValue{head / kSetIndexSpace} << (4 * kKeyedPositions)) | keyed;
  if constexpr (kTrailing > 0) {
    value = (value << (4 * kTrailing)) | DecimalGroups<kTrailing>(number % kPowersOfTen[kTrailing]);
  }
  return value;
}

}  // namespace codepregen
