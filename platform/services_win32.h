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
StopSignals* Win32StopSignalsInstance();
MemoryLimits* Win32MemoryLimitsInstance();
SystemLog* Win32SystemLogInstance();

// The named lock as a pair of mutexes: waits for |first|, then for |second|,
// and releases them in the opposite order. Both names may be one mutex (as
// a name and its Global\ form are in session 0): the owning thread then
// holds it twice and releases it twice. Throws OsFailure naming the mutex
// that cannot be opened.
std::unique_ptr<NamedLock> OpenMutexPairLock(const std::string& first, const std::string& second);

// One line of standard input, typed into a console or read from a pipe or a
// file; the line break is not kept. False at the end of input or when there
// is no standard input. The console reads its lines with it, and so do the
// message boxes when no desktop can show a question.
bool ReadStandardInputLine(std::string* line);
// Whether standard input is a console, where an operator types, rather than
// a pipe or a file.
bool StandardInputIsConsole();
// Whether a line typed in answer ends the error stream's current line: the
// console echoes what is typed, with its Enter, and the error stream writes
// to that console.
bool TypedInputEndsErrorLine();

}  // namespace codepregen
