// Candidate codes of each length drawn from a random source.
#pragma once

#include <cstdint>

#include "generation/code_value.h"
#include "generation/random_source.h"

namespace codepregen {

using CodeGenerator = CodeValue (*)(RandomSource& random, uint8_t key);

CodeValue GenPlain5(RandomSource& random, uint8_t key);
CodeValue GenPlain6(RandomSource& random, uint8_t key);
CodeValue GenPlain7(RandomSource& random, uint8_t key);
// One random digit, seven digits that carry the low seven bits of |key|, then
// |trailing| random digits.
CodeValue GenKeyed(RandomSource& random, uint8_t key, int trailing);

// REQUIRES: kMinCodeLen <= code_len <= kMaxCodeLen.
CodeGenerator GeneratorsByLength(int code_len);

}  // namespace codepregen
