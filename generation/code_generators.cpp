#include "generation/code_generators.h"

#include "generation/keyed_digit_sets.h"

namespace codepregen {
namespace {

inline CodeValue GenPlain(RandomSource& random, int digits) {
  CodeValue value = 0;
  for (int i = 0; i < digits; ++i) value = (value << 4) | random.RandomDigit();
  return value;
}

template <int kTrailing>
CodeValue GenKeyedOf(RandomSource& random, uint8_t key) {
  return GenKeyed(random, key, kTrailing);
}

}  // namespace

CodeValue GenPlain5(RandomSource& random, uint8_t) { return GenPlain(random, 5); }
CodeValue GenPlain6(RandomSource& random, uint8_t) { return GenPlain(random, 6); }
CodeValue GenPlain7(RandomSource& random, uint8_t) { return GenPlain(random, 7); }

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
      GenPlain5,      GenPlain6,      GenPlain7,      GenKeyedOf<0>,
      GenKeyedOf<1>,  GenKeyedOf<2>,  GenKeyedOf<3>,  GenKeyedOf<4>,
      GenKeyedOf<5>,  GenKeyedOf<6>,
  };
  return kTable[code_len - kMinCodeLen];
}

}  // namespace codepregen
