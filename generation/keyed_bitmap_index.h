// The distance index for codes of 8 digits and more when the run's keys are
// known: one bit per code of each key's subspace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "generation/distance_index.h"

namespace codepregen {

// A fixed budget of 1 GiB for the keyed bitmap, enough for one key at 12
// digits (977 MB) or at 11 digits for up to ten keys. Runs choose by their
// memory instead (MakeDistanceIndex); tests use this as a size that fits.
constexpr size_t kKeyedBitmapBudget = size_t{1} << 30;

// Bytes the keyed bitmap takes for |key_count| distinct keys (low seven bits)
// at |code_len| digits.
size_t KeyedBitmapBytes(int code_len, int key_count);

// An index whose answer for a candidate that carries one of |keys| (its
// digits two to eight drawn from those keys' sets, as every candidate of a
// run under those keys) is one bit test. Other candidates are answered by a
// scan of the added codes: exact, but not fast. Returns null when the bitmap
// would exceed |budget| bytes. REQUIRES: 8 <= code_len <= kMaxCodeLen.
std::unique_ptr<DistanceIndex> MakeKeyedBitmapIndex(int code_len, const uint8_t* keys,
                                                    int key_count, size_t budget);

}  // namespace codepregen
