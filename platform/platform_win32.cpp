#include "platform/services_win32.h"

namespace codepregen {

Platform& SystemPlatform() {
  static Win32Console console;
  static Win32MessageBoxes boxes;
  static Win32Clock clock;
  static Win32FileSystem files;
  static Win32NamedLocks locks;
  static Win32Process process;
  static Win32Entropy entropy;
  static Win32SettingsStore settings;
  static Win32StopSignals stop;
  static Platform platform{&console, &boxes,   &clock,    &files, &locks,
                           &process, &entropy, &settings, &stop};
  return platform;
}

}  // namespace codepregen
