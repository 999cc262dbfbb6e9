// The data module on a Firebird (or InterBase-compatible) database.
#pragma once

#include <memory>
#include <string>

#include "database/data_module.h"
#include "database/firebird_client.h"
#include "platform/login_prompt.h"

namespace codepregen {

// Where the settings key lives and what it holds.
constexpr const char kSettingsKeyPath[] = "Software\\KALDOR\\KaldorAdmin";
constexpr const char kDatabaseValue[] = "GDB";
constexpr const char kProgramDirectoryValue[] = "CodeGen";

// The path the connection starts with until the settings key replaces it;
// it only shows in the console title when the key names no database.
constexpr const char kDefaultDatabasePath[] = "localhost:KALDOR";

struct FirebirdModuleOptions {
  std::string client_library = kFirebirdClientLibrary;
  // Null for the machine's own login.
  LoginPrompt* login = nullptr;
};

// Loads the client library (throwing when it cannot), then reads the settings
// key and connects; a failure of that step is shown in a message box and
// leaves the module unconnected.
std::unique_ptr<TDM> CreateFirebirdDataModule(const Platform& platform,
                                              const FirebirdModuleOptions& options);

// A message as the operator sees it in a failure box: with a full stop added
// when its last character sorts after the full stop.
std::string WithFullStop(const std::string& message);

}  // namespace codepregen
