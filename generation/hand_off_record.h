// How many records of a code list file are handed over to the issuing
// side: a small file beside the list, "Codes<len>.exported", that only ever
// grows by one line per step of an export.
//
// An export first writes what it plans (the batch file's name and the
// records' range), then the batch file, then that the batch is handed
// over. So wherever an export dies, the record says which records may have
// left the list: a planned batch that was never confirmed is taken out of
// circulation by the next export (its codes may be in that file), never
// handed out again. Each line carries a checksum of itself; a line that
// breaks the order (not starting where the last batch ended, ending before
// it began) or its checksum makes the whole record damaged, and no export
// guesses past it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/failure.h"
#include "platform/file_system.h"

namespace codepregen {

// "<dir>Codes<len>.exported" beside the list of |code_len|.
std::string HandOffRecordName(const std::string& program_directory, int code_len);

struct PlannedBatch {
  uint64_t first = 0;  // records [first, end) of the list, counted from 0
  uint64_t end = 0;
  std::string file;  // as the export was given it
};

struct HandOffState {
  // Records [0, handed) of the list have left it, or may have (a batch never
  // confirmed): none of them is ever handed out again.
  uint64_t handed = 0;
  // Of those, the records of batches planned and never confirmed.
  uint64_t unconfirmed = 0;
  // The batch an export planned and did not confirm, when it is the last
  // thing the record holds: the next export takes it out of circulation.
  std::optional<PlannedBatch> open;
  uint64_t lines = 0;
};

// The record is damaged: names the file, the line and what is wrong.
class HandOffRecordDamaged : public Failure {
 public:
  using Failure::Failure;
  const char* ClassName() const override { return "HandOffRecordDamaged"; }
};

// Reads the whole record from |file| (named |name| in messages). Throws
// HandOffRecordDamaged when a line is torn, fails its checksum or breaks the
// order; OsFailure when it cannot be read.
HandOffState ReadHandOffRecord(File* file, const std::string& name);

// The steps an export writes, each a line flushed to the disk before the
// call returns. REQUIRES: the list's lock held, |state| read under it.
enum class HandOffStep { kPlanned, kHanded, kAbandoned };
// kPlanned: |batch| begins at state->handed and is not empty, nothing open.
// kHanded: confirms the open batch, which must be |batch|.
// kAbandoned: takes the open batch out of circulation unconfirmed.
void WriteHandOffStep(File* file, const std::string& name, HandOffStep step,
                      const PlannedBatch& batch, HandOffState* state);

// The line for a step, without its end: exposed for the tests that damage
// a record on purpose.
std::string HandOffLine(HandOffStep step, const PlannedBatch& batch);

}  // namespace codepregen
