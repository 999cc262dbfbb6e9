// The geometry of keyed codes that the generators, the key check and the
// keyed bitmap share: a code's number within its key's codes and back.
#include "generation/keyed_digit_sets.h"

#include <gtest/gtest.h>

#include <random>

namespace codepregen {
namespace {

CodeValue CodeOfNumber(uint64_t number, uint8_t key, int len) {
  switch (TrailingDigits(len)) {
    case 0:
      return KeyedCodeOfNumber<0>(number, key);
    case 1:
      return KeyedCodeOfNumber<1>(number, key);
    case 2:
      return KeyedCodeOfNumber<2>(number, key);
    case 3:
      return KeyedCodeOfNumber<3>(number, key);
    case 4:
      return KeyedCodeOfNumber<4>(number, key);
    case 5:
      return KeyedCodeOfNumber<5>(number, key);
    default:
      return KeyedCodeOfNumber<6>(number, key);
  }
}

// Numbers to codes and back, for every keyed length, the ends of the range
// and random numbers under random key bytes (bit 7 set too); and codes of
// random digits to numbers and back: each direction undoes the other, the
// code carries the key (KeyCarriedBy), and its keyed digits stand where
// PlaceOfDigit says, at KeyedGroup.
TEST(KeyedDigitSetsTest, NumbersAndCodesOfAKeyRoundTrip) {
  std::mt19937_64 rng(11);
  for (int len = kFirstKeyedLength; len <= kMaxCodeLen; ++len) {
    SCOPED_TRACE(len);
    const uint64_t size = KeyedSubspaceSize(len);
    for (int i = 0; i < 20000; ++i) {
      const uint8_t key = static_cast<uint8_t>(rng());
      const uint64_t number = i == 0 ? 0 : i == 1 ? size - 1 : rng() % size;
      const CodeValue code = CodeOfNumber(number, key, len);
      ASSERT_EQ(code & ~LowGroups(len), 0u) << std::hex << code;
      ASSERT_EQ(KeyCarriedBy(code, len), CarriedKey(key)) << std::hex << code;
      const KeyedNumber back = KeyedNumberOfCode(code, len);
      ASSERT_EQ(back.key, CarriedKey(key)) << std::hex << code;
      ASSERT_EQ(back.number, number) << std::hex << code;
      // The keyed digits' entries in their sets, read in base 5 from
      // position 1, are the number's middle part.
      uint64_t indices = 0;
      for (int p = 0; p < kKeyedPositions; ++p) {
        const DigitPlace place = PlaceOfDigit(p, Group(code, KeyedGroup(len, p)));
        ASSERT_EQ(place.set, (key >> p) & 1);
        indices += static_cast<uint64_t>(place.rank) * SetIndexWeight(p);
      }
      ASSERT_EQ(indices, number / kPowersOfTen[TrailingDigits(len)] % kSetIndexSpace);

      CodeValue digits = 0;
      for (int g = 0; g < len; ++g) digits |= CodeValue{rng() % 10} << (4 * g);
      const KeyedNumber place = KeyedNumberOfCode(digits, len);
      ASSERT_LT(place.number, size);
      ASSERT_EQ(place.key, KeyCarriedBy(digits, len));
      ASSERT_EQ(CodeOfNumber(place.number, static_cast<uint8_t>(place.key), len), digits)
          << std::hex << digits;
    }
  }
}

}  // namespace
}  // namespace codepregen
