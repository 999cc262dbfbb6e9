#include "generation/saturation_estimate.h"

#include <cmath>

#include "generation/code_value.h"
#include "generation/keyed_digit_sets.h"

namespace codepregen {

CandidateSpace SpaceOfCandidates(int code_len, const uint8_t* keys, int key_count) {
  CandidateSpace space;
  if (!CarriesKey(code_len)) {
    space.codes = static_cast<double>(kPowersOfTen[code_len]);
    space.ball = 1 + 9.0 * code_len;
    return space;
  }
  bool listed[kCarriedKeys] = {};
  int distinct = 0;
  for (int i = 0; i < key_count; ++i) {
    const int key = CarriedKey(keys[i]);
    if (!listed[key]) ++distinct;
    listed[key] = true;
  }
  // Within its own key's codes: nine other values of each free digit, four
  // of each keyed digit; in a listed key one bit away, the five codes that
  // take the other set at that position. Averaged over the listed keys.
  const int free_digits = 1 + TrailingDigits(code_len);
  double across = 0;
  for (int key = 0; key < kCarriedKeys; ++key) {
    if (!listed[key]) continue;
    for (int p = 0; p < kKeyedPositions; ++p) {
      if (listed[key ^ (1 << p)]) across += kDigitsPerSet;
    }
  }
  space.codes = static_cast<double>(KeyedSubspaceSize(code_len)) * distinct;
  space.ball = 1 + 9.0 * free_digits + (kDigitsPerSet - 1.0) * kKeyedPositions +
               (distinct > 0 ? across / distinct : 0);
  return space;
}

CandidateSpace SpaceOfKey(int code_len, int key, const bool listed[kCarriedKeys]) {
  CandidateSpace space;
  space.codes = static_cast<double>(KeyedSubspaceSize(code_len));
  space.ball = 1 + 9.0 * (1 + TrailingDigits(code_len)) + (kDigitsPerSet - 1.0) * kKeyedPositions;
  for (int p = 0; p < kKeyedPositions; ++p) {
    if (listed[key ^ (1 << p)]) space.ball += kDigitsPerSet;
  }
  return space;
}

uint64_t RoomBeforeSaturation(const CandidateSpace& space, double free_share) {
  if (free_share <= kFreeShareAtSaturation || space.ball <= 1) return 0;
  const double others = space.ball - 1;
  const double room = kAcceptedShareOfRandomSpread * space.codes / others *
                      std::log((1 + others * free_share) / (1 + others * kFreeShareAtSaturation));
  return static_cast<uint64_t>(room);
}

}  // namespace codepregen
