// How many more codes a length can take before a generation run stops for
// saturation, estimated from the share of candidates that are still free
// (at least two digits from every known code).
//
// A run under one key list draws candidates from a space of S codes; each
// accepted code takes itself and the free codes one digit from it, B - 1
// of them in that space when all are free. If the free codes were spread
// at random, the share p of free candidates would fall by (1 + (B-1) p) / S
// per accepted code, so from p to the share p_end at which runs end the
// run accepts about
//
//   S / (B - 1) * ln((1 + (B - 1) p) / (1 + (B - 1) p_end))
//
// codes. Free codes are not spread at random: they gather in the holes
// between codes, so a free code has more free neighbours than chance would
// give it, an accepted code takes more of them, and runs accept about four
// fifths of that figure. Both constants were read off runs to saturation
// from prefixes of saturated files of 7 and 8 digits; with them, runs of 5,
// 7, 8 and 10 digits from a tenth to three quarters of a saturated file
// added within 7 % of the estimate (within 25 % from nine tenths, where
// little is left and where a run stops varies most), and from an empty
// table the measured runs of 5 to 11 digits ended within 7 % of it
// (docs/performance.md).
#pragma once

#include <cstdint>

#include "generation/keyed_digit_sets.h"

namespace codepregen {

// The share of free candidates at which runs to saturation ended (0.7 % to
// 0.9 % measured), and the share of the estimate for randomly spread free
// codes that runs accept.
constexpr double kFreeShareAtSaturation = 0.008;
constexpr double kAcceptedShareOfRandomSpread = 0.8;

struct CandidateSpace {
  double codes = 0;  // S: the codes a run's candidates are drawn from
  double ball = 0;   // B: the codes of S one accepted code takes, itself included
};

// The space of the candidates of |code_len| digits: for 5 to 7 digits all
// decimal codes; for 8 and more the codes of |keys| (as codes carry them,
// each once), where a code of one key also takes five codes of each listed
// key one bit away. REQUIRES: key_count >= 1 for 8 digits and more.
CandidateSpace SpaceOfCandidates(int code_len, const uint8_t* keys, int key_count);

// The space of the candidates of |key| (as codes carry it) of a key list
// whose keys are |listed|: the codes of that key, each of which one code of
// the key takes itself and its neighbours of, and five of which a code of a
// listed key one bit away takes. REQUIRES: CarriesKey(code_len).
CandidateSpace SpaceOfKey(int code_len, int key, const bool listed[kCarriedKeys]);

// The codes a run can still accept from a space whose candidates are free
// in the share |free_share| (0 to 1); 0 at or below
// kFreeShareAtSaturation.
uint64_t RoomBeforeSaturation(const CandidateSpace& space, double free_share);

}  // namespace codepregen
