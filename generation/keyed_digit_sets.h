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

// How many codes of |code_len| digits carry one given key (low seven bits):
// the leading digit free, one of five at each keyed position, the trailing
// digits free. REQUIRES: 8 <= code_len <= kMaxCodeLen.
constexpr uint64_t KeyedSubspaceSize(int code_len) {
  return 10 * uint64_t{kSetIndexSpace} * kPowersOfTen[code_len - 1 - kKeyedPositions];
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

namespace keyed_digit_sets_detail {
// For each keyed position and digit group value, the set that holds it (0 or
// 1), or -1 for a value in neither (a letter).
struct SetOfDigit {
  int8_t set[kKeyedPositions][16];
};
constexpr SetOfDigit MakeSetOfDigit() {
  SetOfDigit table{};
  for (int p = 0; p < kKeyedPositions; ++p) {
    for (int d = 0; d < 16; ++d) table.set[p][d] = -1;
    for (int set = 0; set < 2; ++set) {
      for (int e = 0; e < kDigitsPerSet; ++e) {
        table.set[p][kKeyedDigitSets[p][set][e] - '0'] = static_cast<int8_t>(set);
      }
    }
  }
  return table;
}
constexpr SetOfDigit kSetOfDigit = MakeSetOfDigit();
}  // namespace keyed_digit_sets_detail

// The key (its low seven bits) that a code of |code_len| digits carries in
// its digits 2 to 8, or -1 when one of them is in neither set of its
// position. The two sets of a position hold all ten digits between them, so
// every all-decimal code carries some key. REQUIRES: CarriesKey(code_len).
constexpr int KeyCarriedBy(CodeValue code, int code_len) {
  int key = 0;
  for (int p = 0; p < kKeyedPositions; ++p) {
    // Keyed position p + 1 is the code's digit p + 2 from the left.
    const int set =
        keyed_digit_sets_detail::kSetOfDigit.set[p][(code >> (4 * (code_len - 2 - p))) & 0xF];
    if (set < 0) return -1;
    key |= set << p;
  }
  return key;
}

}  // namespace codepregen
