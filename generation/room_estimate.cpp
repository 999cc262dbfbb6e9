#include "generation/room_estimate.h"

#include "generation/code_generators.h"
#include "generation/random_source.h"
#include "generation/saturation_estimate.h"

namespace codepregen {

RoomEstimate::RoomEstimate(int code_len, const KeyList& keys, uint64_t per_key)
    : code_len_(code_len), per_key_(per_key) {
  if (CarriesKey(code_len)) {
    for (int32_t i = 0; i < keys.KeyCount; ++i) listed_[CarriedKey(keys.KeyTable[i])] = true;
    for (int key = 0; key < kCarriedKeys; ++key) {
      if (listed_[key]) key_of_.push_back(key);
    }
  } else {
    key_of_.push_back(0);
  }
  ReproducibleRandom random(nullptr, 1);
  const CodeGenerator generate = GeneratorsByLength(code_len);
  candidates_.reserve(key_of_.size() * per_key);
  for (int key : key_of_) {
    for (uint64_t i = 0; i < per_key; ++i) {
      candidates_.push_back(generate(random, static_cast<uint8_t>(key)));
    }
    free_of_.push_back(per_key);
  }
  drawn_ = candidates_.size();
}

void RoomEstimate::KeepFree(const CodeTable& known) {
  KeepFreeWhere([&](size_t i) { return known.IsDistinctCode(candidates_[i], code_len_); });
}

std::vector<KeyRoom> RoomEstimate::Rooms() const {
  std::vector<KeyRoom> rooms;
  for (size_t i = 0; i < key_of_.size(); ++i) {
    KeyRoom room;
    room.key = key_of_[i];
    room.drawn = per_key_;
    room.free = free_of_[i];
    if (per_key_ > 0) {
      const CandidateSpace space = CarriesKey(code_len_) ? SpaceOfKey(code_len_, room.key, listed_)
                                                         : SpaceOfCandidates(code_len_, nullptr, 0);
      room.room = RoomBeforeSaturation(
          space, static_cast<double>(room.free) / static_cast<double>(per_key_));
    }
    rooms.push_back(room);
  }
  return rooms;
}

std::vector<KeyRoom> RoomPerKey(int code_len, const KeyList& keys, const CodeTable& known,
                                uint64_t per_key) {
  RoomEstimate estimate(code_len, keys, per_key);
  estimate.KeepFree(known);
  return estimate.Rooms();
}

}  // namespace codepregen
