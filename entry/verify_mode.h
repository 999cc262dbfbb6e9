// "codepregen LEN /verify [/max]": checks the code list file of a length
// against the rules a generation run keeps, without writing anything.
#pragma once

#include <string>
#include <vector>

#include "database/data_module.h"
#include "platform/platform.h"

namespace codepregen {

// True when some argument after the length is "/verify", in any letter case.
// Wherever it stands, the run only checks: a switch put in an unexpected
// order must never start a run that appends to the file being audited.
bool IsVerifyRequest(const std::vector<std::string>& args);

// Reads the database as a generation run does ("No Data Base" when it
// cannot), checks the file and returns the exit status: kExitStopped when
// every rule was checked and none broken, kExitViolations when a record
// breaks one, kExitNoDatabase when the file is sound but the database could
// not be read, kExitFailure after a failure shown to the operator.
int RunVerify(const std::vector<std::string>& args, const Platform& platform,
              DataModuleFactory create_data_module);

}  // namespace codepregen
