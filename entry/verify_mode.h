// "codepregen LEN /verify [/max]": checks the code list file of a length
// against the rules a generation run keeps, without writing anything.
#pragma once

#include "database/data_module.h"
#include "entry/command_line.h"
#include "platform/platform.h"

namespace codepregen {

// Reads the database as a generation run does ("No Data Base" when it
// cannot), checks the file and returns the exit status: kExitStopped when
// every rule was checked and none broken, kExitViolations when a record
// breaks one, and when the file is sound but the database could not be
// read the status a generation run would end with there (kExitNoDatabase,
// kExitNoSetting, kExitLoginRefused or kExitServerUnreachable);
// kExitFailure after a failure shown to the operator.
// REQUIRES: request.mode is kVerify.
int RunVerify(const RunRequest& request, const Platform& platform,
              DataModuleFactory create_data_module);

}  // namespace codepregen
