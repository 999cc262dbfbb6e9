// Spreading a 64-bit key over all bits, for the hash tables of the code
// model.
#pragma once

#include <cstdint>

namespace codepregen {

// The finaliser of MurmurHash3: every input bit reaches every output bit, so
// the low bits of the result can pick a slot even for keys that differ only
// in their high bits.
inline uint64_t MixBits(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

}  // namespace codepregen
