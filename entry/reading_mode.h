// What the modes that only read the code list file (the status, the export)
// share: their arguments refused as a check refuses them, the length, the
// files beside the program.
#pragma once

#include <memory>
#include <string>

#include "entry/command_line.h"
#include "platform/platform.h"

namespace codepregen {

struct ListFiles {
  int CodeLen = 0;
  std::string List;     // CodesLEN.lst
  std::string HandOff;  // CodesLEN.exported
  std::unique_ptr<NamedLock> Lock;
};

// Throws Failure for a missing or bad length, an argument the mode does not
// know, or a lock that cannot be opened. The lock says on |console| when it
// is waited for, and a stop request ends the wait, as for a generation run.
ListFiles OpenListFiles(const RunRequest& request, const Platform& platform, Console* console);

}  // namespace codepregen
