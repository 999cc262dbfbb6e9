// The POSIX implementations of the platform services, one per source file.
#pragma once

#include "platform/platform.h"

namespace codepregen {

Console* PosixConsoleInstance();
MessageBoxes* PosixMessageBoxesInstance();
Clock* PosixClockInstance();
FileSystem* PosixFileSystemInstance();
NamedLocks* PosixNamedLocksInstance();
Process* PosixProcessInstance();
EntropySource* PosixEntropyInstance();
SettingsStore* PosixSettingsStoreInstance();
StopSignals* PosixStopSignalsInstance();
MemoryLimits* PosixMemoryLimitsInstance();
SystemLog* PosixSystemLogInstance();

}  // namespace codepregen
