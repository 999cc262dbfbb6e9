// The generation run: from the codes known at start to a saturated code
// space, with a status line and an append to the code list file every 30
// seconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "generation/code_table.h"
#include "generation/random_source.h"
#include "platform/platform.h"

namespace codepregen {

// What the entry hands over to the generation run, once the database is
// closed.
struct ProcessState {
  int CodeLen = 0;
  std::string GenKeys;
  std::string CodeFileName;
  CodeTable Codes;
  // The issued PINs one digit shorter and longer, read when NeighbourCheck
  // ("/max") is on.
  std::vector<std::string> ShorterPins;
  std::vector<std::string> LongerPins;
  bool NeighbourCheck = false;
};

// Why the generation ended.
enum class GenerationEnd {
  kSaturated,      // the code space of the length is full
  kStopRequested,  // a stop request from outside (StopSignals)
  kMemoryCeiling,  // the table or its index would have passed the
                   // budget's ceiling, or the system refused memory
};

// The facts of a run's end, for the caller's exit status and its record of
// the run.
struct GenerationResult {
  GenerationEnd end = GenerationEnd::kSaturated;
  // Records this run added to the code list file.
  uint64_t appended = 0;
  // Accepted codes that are not in the file at the end: appends failed (a
  // full disk, a file made unwritable) or the lock stayed taken after a stop
  // request. 0 after a run that saved everything.
  uint64_t unsaved = 0;
  // Why the last append that failed did, when some codes are unsaved: the
  // system's reason, or what held the run back.
  std::string unsaved_reason;
  // Accepted codes left out because another generator's code came within
  // one digit of them first (see SharedCodeList).
  uint64_t dropped = 0;
  // Records other generators appended during the run, taken in as known
  // codes.
  uint64_t taken_in = 0;
  // Records that went missing from the file during the run (cut by someone).
  uint64_t missing = 0;
  // The keys of the key list, each once as codes carry it (a key and the
  // key 128 above it are one), and how many of them this run found full.
  // Both 0 for the lengths whose codes carry no key.
  int keys_total = 0;
  int keys_full = 0;
};

// Validates the length and the key list, loads the code list file and
// generates until the code space is saturated or the memory for more codes
// runs out; every status line appends the codes accepted since, and the end
// makes one last append. Under a key list the space is saturated when every
// key of the list is full: a key that fills makes a status line, and the
// run goes on under a key drawn from those not full. The end of a keyed run
// says how many keys are full on a line of its own. When codes are left unsaved it says so on a
// line naming the file, the reason and their number; then "Stopped. " and the wait for Enter.
// Failures before generation starts propagate to the caller, among them codes known at the start
// that alone pass the budget's ceiling (a MemoryFailure). REQUIRES: state.Codes.CodeCount() >= 1;
// platform.budget, to which state.Codes is charged (CodeTable(platform.budget)).
GenerationResult GenerateCodes(ProcessState& state, const Platform& platform, RandomSource& random);

}  // namespace codepregen
