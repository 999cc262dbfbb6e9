// "codepregen LEN /export COUNT FILE [/sql] [/json]": hands the next COUNT
// records of the code list file over in a new file. Reads only the list and
// its hand-off record: no database, no login.
#pragma once

#include "entry/command_line.h"
#include "entry/run_record.h"
#include "platform/platform.h"

namespace codepregen {

// Returns kExitStopped once the codes are written and recorded,
// kExitFailure after a failure shown to the operator. |facts| gets what
// went out for the system log.
// REQUIRES: request.mode is kExport.
int RunExport(const RunRequest& request, const Platform& platform, RunFacts* facts);

}  // namespace codepregen
