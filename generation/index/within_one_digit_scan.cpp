#include "generation/index/within_one_digit_scan.h"

#if defined(CODEPREGEN_AVX2_SCAN)
#include <immintrin.h>
#endif

namespace codepregen {

bool AnyWithinOneDigitPlain(const uint8_t* first, uint64_t count, int lane, uint32_t entry,
                            int part_bits) {
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t diff = EntryAt(first, i, lane) ^ entry;
    if ((diff >> part_bits) == 0 && WithinOneDigit(diff)) return true;
  }
  return false;
}

#if defined(CODEPREGEN_AVX2_SCAN)
__attribute__((target("avx2"))) bool AnyWithinOneDigitAvx2(const uint8_t* first, uint64_t count,
                                                           int lane, uint32_t entry,
                                                           int part_bits) {
  const __m256i wanted = _mm256_set1_epi32(static_cast<int>(entry));
  const __m128i part_shift = _mm_cvtsi32_si128(part_bits);
  const __m256i low_bits = _mm256_set1_epi32(0x11111111);
  const __m256i one = _mm256_set1_epi32(1);
  // Four entries of three bytes in each half of the vector, each widened
  // to four bytes.
  const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1,
                                         2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  for (uint64_t i = 0; i < count; i += 8) {
    const uint8_t* at = first + i * static_cast<uint64_t>(lane);
    __m256i v;
    if (lane == 3) {
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12));
      v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), widen);
    } else {
      v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    const __m256i diff = _mm256_xor_si256(v, wanted);
    __m256i folded = _mm256_or_si256(diff, _mm256_srli_epi32(diff, 1));
    folded = _mm256_and_si256(_mm256_or_si256(folded, _mm256_srli_epi32(folded, 2)), low_bits);
    const __m256i second = _mm256_and_si256(folded, _mm256_sub_epi32(folded, one));
    const __m256i bad = _mm256_or_si256(second, _mm256_srl_epi32(diff, part_shift));
    unsigned hits = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(bad, _mm256_setzero_si256()))));
    if (count - i < 8) hits &= (1u << (count - i)) - 1;
    if (hits != 0) return true;
  }
  return false;
}

const bool kScanHasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace codepregen
