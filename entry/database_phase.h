// The start both run modes share: the length and its line, the lower
// priority, the data module and its closing; and the one way a failure ends
// a run.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "database/data_module.h"
#include "platform/platform.h"

namespace codepregen {

// Writes "Len = ", lowers the priority, sets the run's memory ceiling (see
// RunMemoryCeiling) and creates the data module, then
// calls |read| with it. When |read| returns true the module is closed and
// "Data Base closed" written; when it returns false the run ends there and
// the module is closed without a line. Failures propagate, the module closed
// first. Returns what |read| returned.
bool RunDatabasePhase(int code_len, const Platform& platform, DataModuleFactory create_data_module,
                      const std::function<bool(TDM& dm)>& read);

// Writes "No Data Base" for the failure being handled and, unless the
// operator has seen its cause already (in the connection step's message),
// a hint with the reason the database gave. Returns the exit status of a
// run that goes no further: kExitNoSetting, kExitLoginRefused or
// kExitServerUnreachable when the failure says so, else kExitNoDatabase.
// REQUIRES: called inside a catch block.
int ReportUnreadDatabase(const Platform& platform);

// Whether |failure| means that the memory the run may use ran out: the
// budget's ceiling, codes that alone do not fit it, or the system refusing
// memory (std::bad_alloc too, through RefusedMemoryAsFailure), wherever it
// happened. The one place in the entry that decides
// it: such a failure is never taken for a database that cannot be read, and
// ends the run with kExitMemoryLimit.
bool IsOutOfMemory(const std::exception_ptr& failure);

// Runs |body| and returns its exit status; a failure it throws is shown in a
// message box (whatever it held is released first), its hint if it has one
// on the line after, and ends the run with kExitFailure, or kExitMemoryLimit
// when it is out of memory.
int ShowingFailures(const Platform& platform, const std::function<int()>& body);

}  // namespace codepregen
