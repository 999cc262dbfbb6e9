// The line a run leaves in the system log, for the administrator: who ran
// it, for which length and in which mode, how many codes it appended and how
// it ended. Never a PIN, a key list, a password, the database's path or a
// failure's text (which may quote a record of the code list file).
#pragma once

#include <cstdint>
#include <string>

#include "entry/command_line.h"

namespace codepregen {

// What the run modes learn of a run as it goes.
struct RunFacts {
  // Generated without the database, under the key list of the command line.
  bool local = false;
  // Records the run added to the code list file, and accepted codes it
  // could not save there, once the generation has ended.
  bool appended_known = false;
  uint64_t appended = 0;
  uint64_t unsaved = 0;
  // Records the file lost after the run had read or written them (another
  // process cut it): at least this many.
  uint64_t missing = 0;
  // An export that wrote and recorded its batch: records [exported_first,
  // exported_end) of the list, counted from 0.
  bool export_known = false;
  uint64_t exported_first = 0;
  uint64_t exported_end = 0;
};

// "user ivanov: codepregen 8 /max, generation, 120000 codes appended,
// ended: saturated (exit status 0)"; the codes left unsaved follow the
// appended ones when there are any, and then the records the file lost. |user| and the length are
// shown with their control characters escaped. An export: "user ivanov:
// codepregen 6 /export, export, 20000 codes handed over (records 1 to
// 20000), ended: done (exit status 0)".
std::string RunRecordLine(const std::string& user, const RunRequest& request,
                          const RunFacts& facts, int exit_status);

}  // namespace codepregen
