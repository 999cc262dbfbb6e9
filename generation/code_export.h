// Hands the next records of a code list file over to the issuing side: a
// new file of their codes, and the hand-off record that says they have
// left the list (hand_off_record.h). Reads the list, never writes it: the
// list keeps every code, handed over or not, so that new codes keep away
// from all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "generation/hand_off_record.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/named_lock.h"

namespace codepregen {

struct ExportRequest {
  int CodeLen = 0;
  std::string ListFile;    // CodesLEN.lst
  std::string RecordFile;  // HandOffRecordName
  std::string OutFile;     // the new file, as the operator named it
  uint64_t Count = 0;      // codes asked for, at least 1
  // INSERT statements into tbPins in one transaction, for isql-fb, rather
  // than one code per line.
  bool Sql = false;
};

struct ExportResult {
  uint64_t ListRecords = 0;  // whole records in the list
  uint64_t First = 0;        // records [First, End) went out, counted from 0
  uint64_t End = 0;
  uint64_t Handed = 0;  // records handed over after this export
  uint64_t Unconfirmed = 0;
  // A batch an earlier export planned and never confirmed, found and taken
  // out of circulation by this one; and what stands under its name now
  // (-1: nothing).
  std::optional<PlannedBatch> Abandoned;
  int64_t AbandonedFileBytes = -1;
  uint64_t Exported() const { return End - First; }
};

// Under |lock|: reads the hand-off record, takes an unconfirmed batch out of
// circulation (said on a line), checks the next Count records (fewer when
// fewer remain) and writes them to a new OutFile, flushed, then confirms
// them in the record. Writes the lines for the operator to |console|.
// Throws Failure when the list is missing, shorter than the records handed
// over, holds a damaged record among those to go, or has none left; when
// OutFile exists or its name holds a control character; when the record is
// damaged (HandOffRecordDamaged) or a file cannot be written.
ExportResult ExportCodes(const ExportRequest& request, NamedLock* lock, FileSystem* files,
                         Console* console);

// The hand-off record of a list as it stands, for the status and the check:
// an empty state when there is no record. Throws HandOffRecordDamaged.
// REQUIRES: the list's lock held.
HandOffState ReadHandOffState(const std::string& record_file, FileSystem* files);

// Throws Failure when the record says more records were handed over than
// the list of |records| records holds: it was cut or replaced, and what
// was handed over can no longer be told apart from what was not.
void CheckHandedWithinList(const std::string& list_file, uint64_t records,
                           const std::string& record_file, const HandOffState& state);

// "Handed over: 40000 (of them 100 in batches never confirmed); remaining:
// 15596" for a list of |records| records.
std::string HandedOverLine(uint64_t records, const HandOffState& state);

// "records 1 to 20000" for records [first, end) counted from 0.
std::string RecordRangeText(uint64_t first, uint64_t end);

}  // namespace codepregen
