// The program body, apart from the process's own entry point.
#pragma once

#include <string>
#include <vector>

#include "database/data_module.h"
#include "generation/random_source.h"
#include "platform/platform.h"

namespace codepregen {

enum ExitStatus {
  kExitStopped = 0,      // the run reached "Stopped. "
  kExitFailure = 1,      // a failure was shown to the operator
  kExitNoDatabase = 2,   // the database could not be read, no local mode
                         // (for another reason than those of 7 to 9)
  kExitUnexpected = 3,   // an exception outside the program's failures
  kExitViolations = 4,   // "/verify" found a record that breaks a rule
  kExitMemoryLimit = 5,  // the memory the run may use ran out: before
                         // generating, or before saturation (its codes are
                         // saved)
  kExitUnsaved = kExitCodesUnsaved,  // 6: accepted codes could not all be saved in the code
                         // list file (a full disk, a file made unwritable,
                         // a lock held while the run was stopped)
  // The database could not be read, and local mode was not entered (with
  // "/verify": the file is sound but was checked without the database), for
  // a reason the operator can tell apart:
  kExitNoSetting = 7,           // no settings key, or no "GDB" in it
  kExitLoginRefused = 8,        // a wrong user name or password, or a
                                // cancelled login
  kExitServerUnreachable = 9,   // no server at the address, or the
                                // connection to it lost
  // A stop request: kExitHangUp, kExitInterrupt, kExitTerminate
  // (platform/stop_signals.h).
};

// |args| holds the arguments after the program path, as UTF-8. A run (not
// the usage or the version) records one line in the system log as it ends.
int RunProgram(const std::vector<std::string>& args, const Platform& platform,
               DataModuleFactory create_data_module, RandomSource& random);

}  // namespace codepregen
