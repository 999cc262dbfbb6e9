// The Win32 implementations of the platform services, one per source file.
// The rest of the program reaches them only through SystemPlatform().
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace codepregen {

Console* Win32ConsoleInstance();
MessageBoxes* Win32MessageBoxesInstance();
Clock* Win32ClockInstance();
FileSystem* Win32FileSystemInstance();
NamedLocks* Win32NamedLocksInstance();
Process* Win32ProcessInstance();
EntropySource* Win32EntropyInstance();
SettingsStore* Win32SettingsStoreInstance();

}  // namespace codepregen
