/*
 * Turns random draws into candidate codes, four bits per digit with the first digit highest. A
 * source that draws digit by digit gets one small draw per digit; for others a single wide draw
 * picks a number, which a mapping function turns into a code. The two lookups by length share
 * those mapping functions, so a number tested in a bitmap stands for the very code the generator
 * would make.
 */
#include "generation/code_generators.h"

#include "generation/keyed_digit_sets.h"

namespace codepregen {
namespace {

// Digit by digit, one draw each, leftmost first: the reproducible sequence.
inline CodeValue GenPlainByDigits(RandomSource& random, int digits) {
  CodeValue value = 0;
  // Digits 4, 0, 7 drawn in turn give 0x407.
  for (int i = 0; i < digits; ++i) value = (value << 4) | random.RandomDigit();
  return value;
}

// The key is ignored, and taken only to fit CandidateNumbering::code_of.
template <int kDigits>
CodeValue PlainOfNumber(uint64_t number, uint8_t) {
  return DecimalGroups<kDigits>(number);
}

template <int kDigits>
CodeValue GenPlainOf(RandomSource& random, uint8_t key) {
  if (random.DrawsDigitByDigit()) return GenPlainByDigits(random, kDigits);
  return PlainOfNumber<kDigits>(random.DrawWide(kPowersOfTen[kDigits]), key);
}

template <int kTrailing>
CodeValue GenKeyedOf(RandomSource& random, uint8_t key) {
  if (random.DrawsDigitByDigit()) return GenKeyed(random, key, kTrailing);
  // One draw over all codes of the key, as KeyedCodeOfNumber numbers them:
  // every code is the image of exactly one number, so the digits are as
  // uniform and independent as when drawn one by one.
  return KeyedCodeOfNumber<kTrailing>(
      random.DrawWide(KeyedSubspaceSize(kKeyedPositions + 1 + kTrailing)), key);
}

}  // namespace

CodeValue GenPlain5(RandomSource& random, uint8_t key) { return GenPlainOf<5>(random, key); }
CodeValue GenPlain6(RandomSource& random, uint8_t key) { return GenPlainOf<6>(random, key); }
CodeValue GenPlain7(RandomSource& random, uint8_t key) { return GenPlainOf<7>(random, key); }

CodeValue GenKeyed(RandomSource& random, uint8_t key, int trailing) {
  CodeValue value = random.RandomDigit();
  // Bit p of the key picks the digit set for position p, lowest bit first: key 5 (binary 101) uses
  // set 1 at positions 0 and 2, set 0 elsewhere.
  for (int p = 0; p < kKeyedPositions; ++p) {
    int set = (key >> p) & 1;
    uint32_t r = random.RandomOfFive();
    // The mask keeps the entry from spilling into digits already placed.
    value = (value << 4) | (static_cast<unsigned>(kKeyedDigitSets[p][set][r]) & 0xF);
  }
  for (int i = 0; i < trailing; ++i) value = (value << 4) | random.RandomDigit();
  return value;
}

CodeGenerator GeneratorsByLength(int code_len) {
  // Ordered by length from kMinCodeLen; GenKeyedOf<k> makes 8 + k digits.
  static constexpr CodeGenerator kTable[kMaxCodeLen - kMinCodeLen + 1] = {
      GenPlain5,     GenPlain6,     GenPlain7,     GenKeyedOf<0>, GenKeyedOf<1>,
      GenKeyedOf<2>, GenKeyedOf<3>, GenKeyedOf<4>, GenKeyedOf<5>, GenKeyedOf<6>,
  };
  return kTable[code_len - kMinCodeLen];
}

CandidateNumbering NumberingByLength(int code_len) {
  // Each size must equal the range its generator draws from: length 11 pairs KeyedSubspaceSize(11)
  // with three trailing digits.
  static constexpr CandidateNumbering kTable[kMaxCodeLen - kMinCodeLen + 1] = {
      {kPowersOfTen[5], PlainOfNumber<5>},           {kPowersOfTen[6], PlainOfNumber<6>},
      {kPowersOfTen[7], PlainOfNumber<7>},           {KeyedSubspaceSize(8), KeyedCodeOfNumber<0>},
      {KeyedSubspaceSize(9), KeyedCodeOfNumber<1>},  {KeyedSubspaceSize(10), KeyedCodeOfNumber<2>},
      {KeyedSubspaceSize(11), KeyedCodeOfNumber<3>}, {KeyedSubspaceSize(12), KeyedCodeOfNumber<4>},
      {KeyedSubspaceSize(13), KeyedCodeOfNumber<5>}, {KeyedSubspaceSize(14), KeyedCodeOfNumber<6>},
  };
  return kTable[code_len - kMinCodeLen];
}

}  // namespace codepregen
