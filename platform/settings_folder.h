// Where there is no registry, a folder stands for it: the key
// HKEY_LOCAL_MACHINE\Software\KALDOR\KaldorAdmin is the text file
// <folder>/HKEY_LOCAL_MACHINE/Software/KALDOR/KaldorAdmin, holding one
// "Name=Value" line per string value (UTF-8). Blank lines and lines starting
// with ";" or "#" are comments. Value names compare without regard to letter
// case, as registry value names do.
#pragma once

#include <memory>
#include <string>

#include "platform/settings_key.h"

namespace codepregen {

// Names the folder for the system store.
constexpr const char kRegistryFolderVariable[] = "CODEPREGEN_REGISTRY";
constexpr const char kDefaultRegistryFolder[] = "/etc/codepregen/registry";

// Whom a store believes a key from. kRootAlone is for a run as root: the key
// must be root's file that nobody else may write, and each folder from the
// top of the file system down to it root's and closed to others' writing
// (a sticky folder such as /tmp excepted, where nobody else may rename
// root's entries); anything else is refused with a failure naming it. Such a
// key is opened where its folder really is, symbolic links resolved, and
// its location names that place.
enum class KeyWriters { kAnyone, kRootAlone };

// A store kept in |folder|. A key must exist as a file to be opened; writing a
// value replaces the file at once (a new file renamed over it) and keeps
// every other line as it was.
std::unique_ptr<SettingsStore> MakeFolderSettingsStore(const std::string& folder,
                                                       KeyWriters writers = KeyWriters::kAnyone);

}  // namespace codepregen
