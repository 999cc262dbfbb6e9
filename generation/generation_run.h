// The generation run: from the codes known at start to a saturated code
// space, with a status line and an append to the code list file every 30
// seconds.
#pragma once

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
                   // MemoryBudget's ceiling, or the system refused memory
};

// Validates the length and the key list, loads the code list file and
// generates until the code space is saturated or the memory for more codes
// runs out; then writes "Stopped. " and waits for Enter. Failures before
// generation starts propagate to the caller, among them codes known at the
// start that alone pass the MemoryBudget's ceiling.
// REQUIRES: state.Codes.CodeCount() >= 1.
GenerationEnd GenerateCodes(ProcessState& state, const Platform& platform, RandomSource& random);

}  // namespace codepregen
