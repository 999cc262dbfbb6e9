// A bijection of the numbers below 2^bits whose leading bits depend on
// every bit of its input: the part-pairs index spreads the run's codes,
// which may take few values at some positions, evenly over its buckets by
// the leading bits of their scrambled keys, and an entry together with its
// bucket still names the key exactly, so that a code can be read back.
#pragma once

#include <cstdint>

namespace codepregen {

// The scrambling's multipliers, odd, and their inverses modulo 2^64 (so
// also modulo 2^bits).
constexpr uint64_t kKeyScrambleFirst = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kKeyScrambleSecond = 0xD6E8FEB86659FD93ull;
constexpr uint64_t MultiplicativeInverse(uint64_t odd) {
  uint64_t inverse = odd;  // right in the lowest 3 bits; each step doubles that
  for (int step = 0; step < 5; ++step) inverse *= 2 - odd * inverse;
  return inverse;
}

class KeyScrambler {
 public:
  // For keys of |bits| bits, 1 <= bits <= 64.
  explicit KeyScrambler(int bits)
      : mask_(bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1), half_((bits + 1) / 2) {}
  KeyScrambler() : KeyScrambler(1) {}

  // Two multiplications by odd numbers and a shift-and-xor, each a
  // bijection of the key's bits.
  uint64_t Scramble(uint64_t key) const {
    key = (key * kFirst) & mask_;
    key ^= key >> half_;
    return (key * kSecond) & mask_;
  }
  uint64_t Unscramble(uint64_t scrambled) const {
    uint64_t key = (scrambled * kInverseOfSecond) & mask_;
    key ^= key >> half_;  // its own inverse: twice half_ is the key's bits or more
    return (key * kInverseOfFirst) & mask_;
  }

 private:
  static constexpr uint64_t kFirst = kKeyScrambleFirst;
  static constexpr uint64_t kSecond = kKeyScrambleSecond;
  static constexpr uint64_t kInverseOfFirst = MultiplicativeInverse(kFirst);
  static constexpr uint64_t kInverseOfSecond = MultiplicativeInverse(kSecond);
  static_assert(kFirst * kInverseOfFirst == 1 && kSecond * kInverseOfSecond == 1,
                "the scrambling can be undone");

  uint64_t mask_;
  int half_;
};

}  // namespace codepregen
