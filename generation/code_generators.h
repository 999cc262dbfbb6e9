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

// How a source that draws whole candidates (DrawsDigitByDigit() false)
// numbers them: a candidate is one DrawWide(size), and code_of(number, key)
// is the code the generator makes of it. The bitmap indexes number their
// bits the same way, so a candidate can be tested before it is split into
// digits, and most never are.
struct CandidateNumbering {
  uint64_t size = 0;
  CodeValue (*code_of)(uint64_t number, uint8_t key) = nullptr;
};

// REQUIRES: kMinCodeLen <= code_len <= kMaxCodeLen.
CandidateNumbering NumberingByLength(int code_len);

}  // namespace codepregen
