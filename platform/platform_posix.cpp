/*
 * Gathers the POSIX services into one table, built on the first call and shared by every later
 * caller.
 */
#include "platform/platform.h"
#include "platform/posix_services.h"

namespace codepregen {

Platform& SystemPlatform() {
  static Platform platform = [] {
    Platform p;
    p.console = PosixConsoleInstance();
    p.boxes = PosixMessageBoxesInstance();
    p.clock = PosixClockInstance();
    p.files = PosixFileSystemInstance();
    p.locks = PosixNamedLocksInstance();
    p.process = PosixProcessInstance();
    p.entropy = PosixEntropyInstance();
    p.settings = PosixSettingsStoreInstance();
    p.stop = PosixStopSignalsInstance();
    p.memory = PosixMemoryLimitsInstance();
    p.log = PosixSystemLogInstance();
    // Static because the table keeps its address after the lambda returns; a plain local would
    // leave budget dangling.
    static MemoryBudget budget;  // no ceiling until a run sets one
    p.budget = &budget;
    return p;
  }();
  return platform;
}

}  // namespace codepregen
