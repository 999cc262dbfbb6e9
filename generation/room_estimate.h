// How many more codes a code list can take, key by key: candidates drawn as
// a run draws them under each key of the key list, narrowed to those no
// known code comes within one digit of, and the share that stays free
// turned into codes (saturation_estimate.h). A run fills one key after
// another, so the room of each is what an operator needs to know; the sum
// is the room of the list.
#pragma once

#include <cstdint>
#include <vector>

#include "generation/code_table.h"
#include "generation/code_value.h"
#include "generation/key_list.h"
#include "generation/keyed_digit_sets.h"

namespace codepregen {

// Candidates drawn per key: the free share is then known to 0.15 points
// either way (95 %) where runs end, near 1 %, and to 0.7 points at a half.
constexpr uint64_t kRoomCandidates = 20000;

struct KeyRoom {
  int key = 0;  // as codes carry it; 0 for the lengths without keys
  uint64_t drawn = 0;
  uint64_t free = 0;
  uint64_t room = 0;  // codes a run could still add under this key
};

class RoomEstimate {
 public:
  // Draws |per_key| candidates under each key of |keys|, each key once as
  // codes carry it (a key listed twice, or with the key 128 above it, is
  // one key), or |per_key| codes for the lengths whose codes carry no key.
  // A fixed seed: the same codes give the same estimate.
  RoomEstimate(int code_len, const KeyList& keys, uint64_t per_key);

  // Keeps only the candidates that no code of |known| comes within one
  // digit of. REQUIRES: |known| has an index for codes of code_len digits.
  void KeepFree(const CodeTable& known);
  // The same for a reader that tests the candidates its own way (one pass
  // over a file): keeps candidate i of Candidates() when |is_free|(i).
  template <typename IsFree>
  void KeepFreeWhere(IsFree is_free);
  // The candidates still free, each key's after the one before.
  const std::vector<CodeValue>& Candidates() const { return candidates_; }

  // One entry per key, ascending; one entry for the lengths without keys.
  std::vector<KeyRoom> Rooms() const;
  uint64_t Drawn() const { return drawn_; }
  uint64_t Free() const { return candidates_.size(); }

 private:
  int code_len_;
  uint64_t drawn_ = 0;
  bool listed_[kCarriedKeys] = {};
  // Each key's candidates follow one another; key_of_[i] and free_of_[i]
  // for the i-th key drawn under.
  std::vector<int> key_of_;
  std::vector<uint64_t> free_of_;
  uint64_t per_key_;
  std::vector<CodeValue> candidates_;
};

template <typename IsFree>
void RoomEstimate::KeepFreeWhere(IsFree is_free) {
  size_t read = 0;
  size_t kept = 0;
  for (uint64_t& free : free_of_) {
    const size_t end = read + free;
    const size_t first_kept = kept;
    for (; read < end; ++read) {
      if (is_free(read)) candidates_[kept++] = candidates_[read];
    }
    free = kept - first_kept;
  }
  candidates_.resize(kept);
}

// The room of each key of |keys| next to the codes of |known| (the code
// list's records, with or without the issued PINs): what a status of the
// list shows without checking its records against one another.
// REQUIRES: as RoomEstimate::KeepFree.
std::vector<KeyRoom> RoomPerKey(int code_len, const KeyList& keys, const CodeTable& known,
                                uint64_t per_key = kRoomCandidates);

}  // namespace codepregen
