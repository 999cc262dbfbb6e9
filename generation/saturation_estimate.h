// How many more codes a length can take before a generation run stops for
// saturation, estimated from the share of candidates that are still free
// (at least two digits from every known code).
//
// A run under one key list draws candidates from a space of S codes; each
// accepted code takes itself and the free codes one digit from it, B - 1
// of them in that space when all are free. If the free codes were spread
// at random, the share p of free candidates would fall by (1 + (B-1) p) / S
// per accepted code, so from p to p_end the run accepts about
//
//   S / (B - 1) * ln((1 + (B - 1) p) / (1 + (B - 1) p_end))
//
// codes. Free codes are not spread at random (they gather in the holes
// between codes), and a run stops by its rejection rule rather than at a
// share; both are taken into p_end, the share at which runs from an empty
// table to their own end are matched: the free share of saturation.
#pragma once

#include <cstdint>

namespace codepregen {

// The share that makes the estimate from an empty table meet the runs to
// saturation measured at 5 to 11 digits (docs/performance.md).
constexpr double kFreeShareAtSaturation = 0.032;

struct CandidateSpace {
  double codes = 0;  // S: the codes a run's candidates are drawn from
  double ball = 0;   // B: the codes of S one accepted code takes, itself included
};

// The space of the candidates of |code_len| digits: for 5 to 7 digits all
// decimal codes; for 8 and more the codes of |keys| (as codes carry them,
// each once), where a code of one key also takes five codes of each listed
// key one bit away. REQUIRES: key_count >= 1 for 8 digits and more.
CandidateSpace SpaceOfCandidates(int code_len, const uint8_t* keys, int key_count);

// The codes a run can still accept from a space whose candidates are free
// in the share |free_share| (0 to 1); 0 at or below
// kFreeShareAtSaturation.
uint64_t RoomBeforeSaturation(const CandidateSpace& space, double free_share);

}  // namespace codepregen
