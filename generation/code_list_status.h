// What a code list file holds, read once at the disk's speed: the records,
// those of each key, the records handed over and left, and the room before
// saturation. Unlike the check (code_list_verifier.h) it does not compare
// the records with each other or with the issued PINs: it needs no database
// and no memory that grows with the file.
#pragma once

#include <cstdint>
#include <string>

#include "generation/keyed_digit_sets.h"
#include "generation/room_estimate.h"
#include "platform/file_system.h"
#include "platform/named_lock.h"

namespace codepregen {

// The most candidates the status draws, over all keys: about 100 MB of their
// neighbourhood at 12 digits.
constexpr uint64_t kStatusCandidatesAtMost = 20000;

struct ListStatus {
  int CodeLen = 0;
  uint64_t Records = 0;    // whole records
  uint64_t Malformed = 0;  // of them, not decimal digits and a zero byte
  bool KeysCounted = false;
  uint64_t RecordsPerKey[kCarriedKeys] = {};
  // From the hand-off record: records handed over (those of batches never
  // confirmed among them) and those left to hand over.
  uint64_t Handed = 0;
  uint64_t Unconfirmed = 0;
  uint64_t Remaining() const { return Records > Handed ? Records - Handed : 0; }
  // The room estimate as the check makes it (the same candidates, under the
  // keys the records carry), against the records only: the issued PINs are
  // not counted.
  // Candidates drawn under each key: |candidates| of ReadListStatus, fewer
  // when the keys are many (kStatusCandidatesAtMost).
  uint64_t CandidatesPerKey = 0;
  uint64_t CandidatesDrawn = 0;
  uint64_t CandidatesFree = 0;
  uint64_t Room = 0;
  std::vector<KeyRoom> RoomPerKey;
};

// Reads the status of |list_file| and the hand-off record |record_file|
// under |lock|, as a load reads the list: a generation run's append waits
// the seconds it takes. Throws Failure when the list is missing or shrinks
// meanwhile, HandOffRecordDamaged for a damaged record. |candidates| is
// kRoomCandidates but for tests. For a list of many keys the candidates per
// key are fewer, so that all of them stay within kStatusCandidatesAtMost: the
// status holds every code within one digit of each (about 5 KB a candidate),
// where the check looks each candidate up in its index of the records.
ListStatus ReadListStatus(int code_len, const std::string& list_file,
                          const std::string& record_file, NamedLock* lock, FileSystem* files,
                          uint64_t candidates);

}  // namespace codepregen
