// The program body, apart from the process's own entry point.
#pragma once

#include <string>
#include <vector>

#include "database/data_module.h"
#include "generation/random_source.h"
#include "platform/exit_status.h"
#include "platform/platform.h"

namespace codepregen {

// |args| holds the arguments after the program path, as UTF-8. Returns the
// exit status (platform/exit_status.h). A run (not the usage or the version)
// records one line in the system log as it ends.
int RunProgram(const std::vector<std::string>& args, const Platform& platform,
               DataModuleFactory create_data_module, RandomSource& random);

}  // namespace codepregen
