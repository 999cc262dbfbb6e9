/*
 * Gathers the Windows services into one table that all callers share by reference, so a replaced
 * pointer is seen by all.
 */
#include "platform/services_win32.h"

namespace codepregen {

Platform& SystemPlatform() {
  // The lambda runs once, on the first call; later calls return the same table without asking for
  // the instances again.
  static Platform platform = [] {
    Platform p;
    p.console = Win32ConsoleInstance();
    p.boxes = Win32MessageBoxesInstance();
    p.clock = Win32ClockInstance();
    p.files = Win32FileSystemInstance();
    p.locks = Win32NamedLocksInstance();
    p.process = Win32ProcessInstance();
    p.entropy = Win32EntropyInstance();
    p.settings = Win32SettingsStoreInstance();
    p.stop = Win32StopSignalsInstance();
    p.memory = Win32MemoryLimitsInstance();
    p.log = Win32SystemLogInstance();
    static MemoryBudget budget;  // no ceiling until a run sets one
    p.budget = &budget;
    return p;
  }();
  return platform;
}

}  // namespace codepregen
