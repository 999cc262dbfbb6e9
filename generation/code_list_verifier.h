// Proves a code list file sound, or names every record that is not: the
// check an auditor runs after a restore, a merge of files or a crash, before
// the codes go to the issuing side. Reads the file, never writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "generation/code_table.h"
#include "generation/keyed_digit_sets.h"
#include "generation/room_estimate.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/named_lock.h"

namespace codepregen {

// The rules a record can break, in the order their lines are written.
enum VerifyRule {
  kRuleFormat = 0,       // not a whole record of decimal digits and a zero byte
  kRuleKey,              // digits 2 to 8 do not carry a key of the key list
  kRuleNearPin,          // within one digit of an issued PIN of the length
  kRuleNeighbourLength,  // overlaps an issued PIN one digit shorter or longer
  kRuleNearRecord,       // within one digit of an earlier record
  kRuleCount
};

// A file of more records than this is read again for each step of a check
// that its index makes all at once, rather than held beside the index (8
// bytes per record: 8 GB at 10^9 records).
constexpr uint64_t kRecordsHeldAtMost = uint64_t{1} << 24;

// What the check knows besides the file. Lists and texts are used only when
// their flag says they were read.
struct VerifyRequest {
  int CodeLen = 0;
  // The issued PINs of CodeLen, as the database returned them.
  bool PinsRead = false;
  CodeTable Pins;
  // The key list text; checked for lengths of 8 digits and more.
  bool KeysRead = false;
  std::string GenKeys;
  // A key list given for the room estimate when the database's was not
  // read (the operator's "/keys:"); the records are not checked against it.
  bool RoomKeysGiven = false;
  std::string RoomKeys;
  // The issued PINs one digit shorter and longer ("/max").
  bool NeighboursRead = false;
  std::vector<std::string> ShorterPins;
  std::vector<std::string> LongerPins;
  // Candidates drawn for the room estimate under each key (kRoomCandidates);
  // fewer make it coarser and cheaper.
  uint64_t RoomCandidates = kRoomCandidates;
  // The budget the check's table of records and its indexes are charged to
  // and sized by; none: no ceiling, nothing charged.
  MemoryBudget* Budget = nullptr;
  // kRecordsHeldAtMost; tests make it small to read small files again.
  uint64_t RecordsHeldAtMost = kRecordsHeldAtMost;
};

struct VerifyReport {
  int CodeLen = 0;
  uint64_t Records = 0;  // whole records in the file
  uint64_t Violations[kRuleCount] = {};
  bool Checked[kRuleCount] = {};
  uint64_t PinCount = 0;  // issued PINs the records were checked against
  uint64_t LinesWritten = 0;
  uint64_t TotalViolations() const;

  // For 8 digits and more: the well-formed records of each key as codes
  // carry it, and (with the key list read) which keys it names.
  bool KeysCounted = false;
  uint64_t RecordsPerKey[kCarriedKeys] = {};
  bool KeyListed[kCarriedKeys] = {};
  // The room left before saturation, key by key: candidates drawn under
  // each key as a run draws them, under the key list (the database's, or
  // the one given for the estimate, or else the keys the records carry),
  // how many of them are at least two digits from every record and issued
  // PIN of the length, and the codes a run could still add (room_estimate.h);
  // the totals over the keys. No candidates drawn: no estimate (a keyed
  // length with neither a key list nor a record).
  uint64_t CandidatesDrawn = 0;
  uint64_t CandidatesFree = 0;
  bool DrawnUnderKeyList = false;
  bool DrawnUnderGivenKeys = false;
  std::vector<KeyRoom> RoomPerKey;
  uint64_t Room = 0;
};

// At most this many violation lines are written; the rest are counted.
constexpr uint64_t kMaxViolationLines = 100;

// Checks |file_name| against every rule |request| allows: loads the file
// under |lock|, writes one console line per violation (up to
// kMaxViolationLines, then one line with the count of the others), the
// summary line, then the records per key (8 digits and more) and the room
// estimate. Consumes the tables in |request| to keep memory down.
// Throws Failure when the file is missing or cannot be read, and for a key
// list that does not parse or names no key (lengths of 8 and more).
VerifyReport VerifyCodeList(VerifyRequest& request, const std::string& file_name, NamedLock* lock,
                            FileSystem* files, Console* console);

// The summary line for |report|.
std::string VerifySummaryLine(const VerifyReport& report);
// "Records per key: 5: 40000, 6: 12 (not in the key list)"; empty when the
// keys were not counted or no record carries one.
std::string RecordsPerKeyLine(const VerifyReport& report);
// "Free candidates: 23.4% of 40000 drawn under the key list; room for about
// 1230000 more codes before saturation; per key: 5: 600000, 6: 630000";
// "; issued PINs not counted" when they were not read. Empty without an
// estimate.
std::string RoomLine(const VerifyReport& report);

}  // namespace codepregen
