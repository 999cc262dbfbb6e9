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

// A store kept in |folder|. A key must exist as a file to be opened; writing a
// value replaces the file at once (a new file renamed over it) and keeps
// every other line as it was.
std::unique_ptr<SettingsStore> MakeFolderSettingsStore(const std::string& folder);

}  // namespace codepregen
