// The process holds the database password and the codes it makes; a core file
// of it would hand both to whoever reads the file.
#pragma once

namespace codepregen {

// Keeps this process's memory out of core files and away from other
// processes of the same user that would read it as a debugger does. Called
// first thing in the entry, before any secret is in memory. Throws OsFailure
// when the system refuses.
void ForbidCoreDumps();

}  // namespace codepregen
