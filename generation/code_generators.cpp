#include "generation/code_generators.h"

#include "generation/keyed_digit_sets.h"

namespace codepregen {
namespace {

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

// The |kDigits| lowest decimal digits of |v| < 10^kDigits as a code value.
template <int kDigits>
inline CodeValue DecimalGroups(uint64_t v) {
  static_assert(kDigits <= 16, "a code value holds 16 groups");
  if constexpr (kDigits <= 4) {
    return FourDigits(static_cast<uint32_t>(v));
  } else if constexpr (kDigits <= 8) {
    const uint32_t low = static_cast<uint32_t>(v % 10000);
    const uint32_t high = static_cast<uint32_t>(v / 10000);
    return (CodeValue{FourDigits(high)} << 16) | FourDigits(low);
  } else {
    const uint32_t low8 = static_cast<uint32_t>(v % 100000000);
    const uint32_t high8 = static_cast<uint32_t>(v / 100000000);
    return (DecimalGroups<kDigits - 8>(high8) << 32) | DecimalGroups<8>(low8);
  }
}

// Digit by digit, one draw each, leftmost first: the reproducible sequence.
inline CodeValue GenPlainByDigits(RandomSource& random, int digits) {
  CodeValue value = 0;
  for (int i = 0; i < digits; ++i) value = (value << 4) | random.RandomDigit();
  return value;
}

template <int kDigits>
CodeValue PlainOfNumber(uint64_t number, uint8_t) {
  return DecimalGroups<kDigits>(number);
}

template <int kDigits>
CodeValue GenPlainOf(RandomSource& random, uint8_t key) {
  if (random.DrawsDigitByDigit()) return GenPlainByDigits(random, kDigits);
  return PlainOfNumber<kDigits>(random.DrawWide(kPowersOfTen[kDigits]), key);
}

// One draw over the whole keyed space, read as a number in mixed radix, most
// significant first: the leading digit (10), one index into its position's
// set per keyed position (5 each), then the trailing digits (10 each). Every
// code of the key's space is the image of exactly one number, so the digits
// are as uniform and independent as when drawn one by one.
template <int kTrailing>
CodeValue KeyedOfNumber(uint64_t number, uint8_t key) {
  const uint32_t head = static_cast<uint32_t>(number / kPowersOfTen[kTrailing]);
  uint32_t indices = head % kSetIndexSpace;
  CodeValue keyed = 0;
  for (int p = kKeyedPositions - 1; p >= 0; --p) {
    const uint32_t r = indices % kDigitsPerSet;
    indices /= kDigitsPerSet;
    const unsigned digit = static_cast<unsigned>(kKeyedDigitSets[p][(key >> p) & 1][r]) & 0xF;
    keyed |= CodeValue{digit} << (4 * (kKeyedPositions - 1 - p));
  }
  CodeValue value = ((CodeValue{head / kSetIndexSpace} << (4 * kKeyedPositions)) | keyed);
  if constexpr (kTrailing > 0) {
    value = (value << (4 * kTrailing)) | DecimalGroups<kTrailing>(number % kPowersOfTen[kTrailing]);
  }
  return value;
}

template <int kTrailing>
CodeValue GenKeyedOf(RandomSource& random, uint8_t key) {
  if (random.DrawsDigitByDigit()) return GenKeyed(random, key, kTrailing);
  return KeyedOfNumber<kTrailing>(
      random.DrawWide(KeyedSubspaceSize(kKeyedPositions + 1 + kTrailing)), key);
}

}  // namespace

CodeValue GenPlain5(RandomSource& random, uint8_t key) { return GenPlainOf<5>(random, key); }
CodeValue GenPlain6(RandomSource& random, uint8_t key) { return GenPlainOf<6>(random, key); }
CodeValue GenPlain7(RandomSource& random, uint8_t key) { return GenPlainOf<7>(random, key); }

CodeValue GenKeyed(RandomSource& random, uint8_t key, int trailing) {
  CodeValue value = random.RandomDigit();
  for (int p = 0; p < kKeyedPositions; ++p) {
    int set = (key >> p) & 1;
    uint32_t r = random.RandomOfFive();
    value = (value << 4) | (static_cast<unsigned>(kKeyedDigitSets[p][set][r]) & 0xF);
  }
  for (int i = 0; i < trailing; ++i) value = (value << 4) | random.RandomDigit();
  return value;
}

CodeGenerator GeneratorsByLength(int code_len) {
  static constexpr CodeGenerator kTable[kMaxCodeLen - kMinCodeLen + 1] = {
      GenPlain5,     GenPlain6,     GenPlain7,     GenKeyedOf<0>, GenKeyedOf<1>,
      GenKeyedOf<2>, GenKeyedOf<3>, GenKeyedOf<4>, GenKeyedOf<5>, GenKeyedOf<6>,
  };
  return kTable[code_len - kMinCodeLen];
}

CandidateNumbering NumberingByLength(int code_len) {
  static constexpr CandidateNumbering kTable[kMaxCodeLen - kMinCodeLen + 1] = {
      {kPowersOfTen[5], PlainOfNumber<5>},       {kPowersOfTen[6], PlainOfNumber<6>},
      {kPowersOfTen[7], PlainOfNumber<7>},       {KeyedSubspaceSize(8), KeyedOfNumber<0>},
      {KeyedSubspaceSize(9), KeyedOfNumber<1>},  {KeyedSubspaceSize(10), KeyedOfNumber<2>},
      {KeyedSubspaceSize(11), KeyedOfNumber<3>}, {KeyedSubspaceSize(12), KeyedOfNumber<4>},
      {KeyedSubspaceSize(13), KeyedOfNumber<5>}, {KeyedSubspaceSize(14), KeyedOfNumber<6>},
  };
  return kTable[code_len - kMinCodeLen];
}

}  // namespace codepregen
