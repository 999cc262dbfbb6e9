// The machine-wide settings key shared with the administration side of the
// system (a registry key on Windows).
#pragma once

#include <memory>
#include <string>

namespace codepregen {

class SettingsKey {
 public:
  // Closes the key.
  virtual ~SettingsKey() = default;
  // Returns false when the key has no string value |name|.
  virtual bool ReadString(const std::string& name, std::string* value) = 0;
  // Throws OsFailure with the system's reason when the value cannot be
  // written.
  virtual void WriteString(const std::string& name, const std::string& value) = 0;
  // Where the key is kept, as an operator would look for it: the registry
  // key's full name, or the file that stands for the key.
  virtual std::string Location() const = 0;
};

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // Opens HKEY_LOCAL_MACHINE\|path| for reading and writing without creating
  // it. Returns null when the key does not exist or cannot be opened. Throws
  // OsFailure naming the key when something that is no key stands in its
  // place (where a key is a file: a symbolic link, a FIFO, a device).
  virtual std::unique_ptr<SettingsKey> OpenMachineKey(const std::string& path) = 0;
  // Where HKEY_LOCAL_MACHINE\|path| is kept, whether or not it exists, as
  // SettingsKey::Location names an open key: so that a message about a
  // missing key can say where the administrator should make it.
  virtual std::string KeyLocation(const std::string& path) const {
    return "HKEY_LOCAL_MACHINE\\" + path;
  }
};

// The settings of this machine: the registry on Windows; elsewhere a folder
// that stands for it (see settings_folder.h), whose keys a run as root takes
// only from root (KeyWriters::kRootAlone).
std::unique_ptr<SettingsStore> MakeSystemSettingsStore();

}  // namespace codepregen
