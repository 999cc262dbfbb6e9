// "codepregen LEN /status [/json]": what the code list file holds, read once
// and without the database: records, records per key, handed over,
// remaining, room before saturation.
#pragma once

#include "entry/command_line.h"
#include "platform/platform.h"

namespace codepregen {

// kExitStopped, or kExitFailure after a failure shown to the operator.
// REQUIRES: request.mode is kStatus.
int RunStatus(const RunRequest& request, const Platform& platform);

}  // namespace codepregen
