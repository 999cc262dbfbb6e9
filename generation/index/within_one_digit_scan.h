// The part-pairs index's one scan per candidate and filing: a bucket's
// entries compared with the candidate's own entry, for one differing digit
// at most. A bucket of a large index holds some fifteen entries, so the
// scan takes eight per step where the processor can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "generation/code_value.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CODEPREGEN_AVX2_SCAN 1
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the entries are read and written as little-endian words"
#endif

namespace codepregen {

// An entry is 3 or 4 bytes (its lane), little-endian, the bits above its
// width zero. A scan reads whole vectors of eight entries from a bucket's
// first on, so every block of entries ends in this much padding.
constexpr size_t kEntryPadding = 32;

inline uint32_t LoadWord32(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline uint32_t LaneMask(int lane) { return lane == 3 ? 0xFFFFFFu : 0xFFFFFFFFu; }

// Entry |i| of the entries from |first| on, |lane| bytes each.
inline uint32_t EntryAt(const uint8_t* first, uint64_t i, int lane) {
  return LoadWord32(first + i * static_cast<uint64_t>(lane)) & LaneMask(lane);
}

// True when some of the |count| entries from |first| on equals |entry| in
// its bits above |part_bits| and in all but at most one digit below.
// REQUIRES: kEntryPadding readable bytes after the last entry.
bool AnyWithinOneDigitPlain(const uint8_t* first, uint64_t count, int lane, uint32_t entry,
                            int part_bits);

#if defined(CODEPREGEN_AVX2_SCAN)
// The same, eight entries per step. REQUIRES: also a processor with AVX2
// (kScanHasAvx2).
bool AnyWithinOneDigitAvx2(const uint8_t* first, uint64_t count, int lane, uint32_t entry,
                           int part_bits);
// Whether this processor has AVX2, asked once when the program starts.
extern const bool kScanHasAvx2;
#endif

// The scan this processor runs best; the answer is the same.
inline bool AnyWithinOneDigit(const uint8_t* first, uint64_t count, int lane, uint32_t entry,
                              int part_bits) {
#if defined(CODEPREGEN_AVX2_SCAN)
  if (kScanHasAvx2) return AnyWithinOneDigitAvx2(first, count, lane, entry, part_bits);
#endif
  return AnyWithinOneDigitPlain(first, count, lane, entry, part_bits);
}

}  // namespace codepregen
