// The code list file of one length: fixed records of the code's digit text
// and a zero byte, shared by every generator process of that length through
// a named lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "generation/code_list_format.h"
#include "generation/code_list_reader.h"
#include "generation/code_table.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/named_lock.h"

namespace codepregen {

// "<dir>Codes<len>.lst" for a program directory with its trailing separator.
std::string CodeListFileName(const std::string& program_directory, int code_len);
// "muCodePreGenFile<len>".
std::string CodeListLockName(int code_len);

// Reads every whole record of the file into |table|, creating an empty file
// when there is none. Holds |lock| while reading. Returns the number of
// records read. Leaves the table's count as it was when a record is
// damaged (DamagedRecord: any record but the digits and a zero byte), the file holds
// more records than the table can take (CodeFileTooLarge), or it shrinks
// meanwhile (CodeFileCutShort, CodeFileChangedWhileRead). A table which
// forgets written codes (CodeTable::ForgetsWrittenCodes) reads a large file
// in parts, perhaps twice, and holds none of its codes afterwards.
uint64_t LoadCodeFile(const std::string& file_name, int code_len, NamedLock* lock,
                      FileSystem* files, Console* console, CodeTable* table);

// A write to the code list file that failed: names the file and the
// system's reason, which Reason() also gives alone.
class CodeFileWriteFailure : public OsFailure {
 public:
  CodeFileWriteFailure(const std::string& file_name, const std::string& reason);
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// What appends have done, added up over a run.
struct AppendCounts {
  uint64_t written = 0;   // records this process added to the file
  uint64_t dropped = 0;   // accepted codes never written: another process's
                          // record came within one digit of them first
  uint64_t taken_in = 0;  // records other processes appended, taken into the
                          // table as known codes
  uint64_t missing = 0;   // records the file lost after this process had
                          // read or written them (someone cut it); at
                          // least this many, as others may have appended
                          // since the cut
  uint64_t damaged = 0;   // records of others' that are no code (anything
                          // but the digits and a zero byte), skipped
};

// One generator process's share of the code list file of its length, which
// other processes append to as well: how far it has read or written the
// file, and which of its accepted codes are still to be appended.
//
// The file only grows, by whole records, and every writer appends under the
// lock. So at each append, with the lock held, the records after the point
// this process last read or wrote are exactly what others appended since:
// they are read (the cost follows what others appended, never the whole
// file) and taken in as known codes, and every pending code equal to or
// within one digit of one of them is dropped; the rest are appended. A
// record of theirs that is no code is near no code: it is skipped, counted,
// and the first of the run is named on a line of its own.
//
// What that costs, whatever others appended: one pass over their records,
// each asked of the run's index with the look-ups of the next ones in
// flight; those near something the run knows (few, unless someone appends
// near-copies of known records) are gathered in pieces of a size fixed
// before the pass and charged to the run's budget, and each piece is
// compared with every pending code. A piece holds at least an eighth of
// the pending codes, so the comparisons cost at most eight times the
// records read, plus one pass over the pending codes. Between pieces of
// work the append tells the lock (NamedLock::Working), which lets the
// processes waiting for it see progress and lets a run being stopped give
// the work up.
//
// A dropped code stays in the table and its distance index, as a code that
// keeps its neighbours away, and is never written: the indexes cannot
// remove a code, and a blocker that is in no file costs the run a few
// candidates, never a broken rule. The pending codes are the table's slots
// after LastWritten, and those that earlier appends could not save; the
// latter are kept as stretches of slots (8 bytes each), since others' codes
// were taken in after them.
class SharedCodeList {
 public:
  SharedCodeList(std::string file_name, int code_len, NamedLock* lock, FileSystem* files,
                 Console* console)
      : file_name_(std::move(file_name)),
        code_len_(code_len),
        record_size_(RecordSize(code_len)),
        lock_(lock),
        files_(files),
        console_(console) {}

  // LoadCodeFile; its records are what this process has read so far.
  void Load(CodeTable* table);

  // Accepted codes not yet in the file (dropped codes are not pending).
  uint64_t PendingCount(const CodeTable& table) const;
  bool HasPending(const CodeTable& table) const { return PendingCount(table) > 0; }

  // How an append treats the records others appended: a run's regular
  // appends take them into the table and its index, so that they keep the
  // run's later codes away and count towards saturation; its last append
  // only keeps its pending codes away from them.
  enum class Others { kTakeIn, kOnlyCompare };

  // Appends the pending codes under the lock, as described above, and
  // flushes them to the disk before the lock is released; adds what it did
  // to |counts|, also when it fails. A crash may have left a partial record
  // at the end: it is cut off first, on a line of its own (TailCutLine). A file that shrank below
  // what this process read or wrote is said so on a line of its own, and all of it is then read as
  // others' records.
  //
  // Failures: a write that fails saves the whole records that went out
  // (never a torn one), then throws CodeFileWriteFailure; the codes not
  // saved stay pending. A flush that fails saves nothing. A record of
  // others' that is no code is skipped (see above). The lock's own failures
  // propagate, among them its ending of work given up by a run being
  // stopped (before anything is written or taken in). With kTakeIn, memory
  // that runs out throws MemoryFailure or std::bad_alloc before anything is
  // written or taken in; with kOnlyCompare the append makes do with pieces
  // of a small fixed size (and more time).
  void Append(CodeTable* table, Others others, AppendCounts* counts);

  // Records of the file this process has read or written, from its start.
  uint64_t KnownRecords() const { return known_records_; }

 private:
  struct Stretch {
    uint32_t first;
    uint32_t count;
  };
  // The pending codes: the stretches in unsaved_, then the table's slots
  // [tail_first, tail_end), as they stood when an append began.
  struct PendingSlots {
    uint32_t tail_first;
    uint32_t tail_end;
  };
  // Where others' records begin, for a file of |whole| records: what this
  // process knows of it, or 0 (said on a line) when the file shrank.
  uint64_t FirstUnknownRecord(uint64_t whole, AppendCounts* counts);
  // Reads records [first, end), the others', and returns the pending slots
  // within one digit of one of them, ascending; with kTakeIn they go into
  // |table| as well. Then they count as known.
  std::vector<uint32_t> TakeInOthers(File* file, uint64_t first, uint64_t end,
                                     const PendingSlots& pending, Others others, CodeTable* table,
                                     AppendCounts* counts);
  // Marks in |dropped| (one bit per pending code, in ForEachPending's
  // order) the pending codes within one digit of one of |near|.
  void MarkPendingNear(const std::vector<CodeValue>& near, const PendingSlots& pending,
                       const CodeTable& table, std::vector<uint64_t>* dropped) const;
  // Counts others' record |index|, which is no code, and names the first
  // such record of the run.
  void SkipDamaged(const unsigned char* record, uint64_t index, AppendCounts* counts);
  // Writes the |survivors| pending codes that are not in |dropped| after the
  // file's |whole| records (cutting off a torn one of a file of |size|
  // bytes) and flushes them. Returns how many were saved; fewer than all
  // with |reason| set.
  uint64_t WriteSurvivors(File* file, uint64_t size, uint64_t whole, const PendingSlots& pending,
                          const std::vector<uint32_t>& dropped, uint64_t survivors,
                          const CodeTable& table, std::string* reason);
  // Calls |visit| with each pending slot, in the order they were accepted.
  template <typename Visit>
  void ForEachPending(const PendingSlots& pending, Visit visit) const;
  // The same, without the slots in |dropped| (ascending).
  template <typename Visit>
  void ForEachSurvivor(const PendingSlots& pending, const std::vector<uint32_t>& dropped,
                       Visit visit) const;

  std::string file_name_;
  int code_len_;
  uint64_t record_size_;
  NamedLock* lock_;
  FileSystem* files_;
  Console* console_;
  uint64_t known_records_ = 0;
  bool damage_told_ = false;
  std::vector<Stretch> unsaved_;  // accepted before LastWritten, not saved
};

}  // namespace codepregen
