// The line a run leaves in the system log, for the administrator: who ran
// it, for which length and in which mode, how many codes it appended and how
// it ended. Never a PIN, a key list, a password, the database's path or a
// failure's text (which may quote a record of the code list file).
#pragma once

#include <cstdint>
#include <string>

#include "entry/command_line.h"
#include "generation/generation_run.h"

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
  // Known with the counts above: why the generation ended, the accepted
  // codes left out for another generator's, and the keys of the key list
  // (0 for lengths without keys) with how many of them are full.
  GenerationEnd end = GenerationEnd::kSaturated;
  uint64_t left_out = 0;
  int keys_total = 0;
  int keys_full = 0;
  // The length, once the first argument has read as a number.
  int length = 0;
};

// "user ivanov: codepregen 8 /max, generation, 120000 codes appended,
// keys full 3 of 3, ended: saturated (exit status 0)"; the codes left out
// and left unsaved follow the appended ones when there are any, then the
// records the file lost; the keys full come for keyed lengths. |user| and
// the length are shown with their control characters escaped. An export:
// "user ivanov: codepregen 6 /export, export, 20000 codes handed over
// (records 1 to 20000), ended: done (exit status 0)".
std::string RunRecordLine(const std::string& user, const RunRequest& request, const RunFacts& facts,
                          int exit_status);

// The end of a generation run for a script, one JSON object on one line:
// {"length":11,"appended":120000,"left_out":0,"unsaved":0,"missing":0,
// "keys_full":13,"keys_total":13,"end":"saturated","exit_status":0}. "end"
// is one word (RunEndWord); the counts are 0 when the run ended before
// generating.
std::string RunEndLine(const RunFacts& facts, int exit_status);

// Why a generation run with |facts| and |exit_status| ended: "saturated",
// "stopped", "memory_limit" once it has generated; before that "failure",
// "no_database", "no_setting", "login_refused", "server_unreachable",
// "internal_error", or "stopped" for a stop request.
std::string RunEndWord(const RunFacts& facts, int exit_status);

}  // namespace codepregen
