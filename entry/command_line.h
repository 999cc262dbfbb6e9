// The one reading of the command line: which run mode, and what its
// switches ask for.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace codepregen {

struct RunRequest {
  enum class Mode { kUsage, kVersion, kGenerate, kVerify, kExport, kStatus };
  Mode mode = Mode::kGenerate;
  // The first argument without blanks and control characters around it (an
  // argument pasted with a tab or a stray carriage return still names its
  // length); unset when there is none.
  bool has_length = false;
  std::string length_text;
  // "/max": also keep away from (or check against) the issued PINs one digit
  // shorter and longer.
  bool neighbour_rule = false;
  // "/local KEYS": when the database cannot be read, offer a clean slate
  // under the key list |local_keys|.
  bool local = false;
  std::string local_keys;
  // "/json" (a check, a status, an export): the summary as one JSON object
  // on standard output, the lines for the operator on standard error.
  bool json = false;
  // "/export COUNT FILE": the two arguments after the switch, unset when the
  // command line ends before them; "/sql" writes INSERT statements instead
  // of one code per line.
  std::optional<std::string> export_count;
  std::optional<std::string> export_file;
  bool export_sql = false;
  // A check, a status or an export refuses what it does not know, so that a
  // mistyped switch cannot quietly leave a rule unchecked: the first such
  // argument (an empty one too), unset when none. A generation run looks
  // only at the places its switches stand in and ignores the rest, as it
  // always has.
  std::optional<std::string> unknown_switch;
  // A check's "/keys:LIST": the key list its room estimate covers when the
  // database's cannot be read. Unset when not given.
  std::optional<std::string> verify_keys;
  // A generation run's argument 2 when it is neither switch ("/mx", "-max",
  // an empty one), or its argument 3 after "/max": the run ignores it, as it
  // always has, and the operator is told so. Unset when there is none.
  std::optional<std::string> ignored_argument;
  // A generation run's argument 2 that plainly meant a switch: it begins
  // with one once letter case is folded ("/verify/max", "/maxx",
  // "/locale"), or it is "--help", "-h", "/?" or "--version" after a
  // length. Going on would append codes without the rule asked for, or to a
  // file meant to be audited: the run ends before the login. |near_switch|
  // is the switch it resembles.
  std::optional<std::string> refused_argument;
  std::string near_switch;
};

// |args| are the arguments after the program path. "/verify" anywhere after
// the length makes a check, and otherwise "/status" or "/export" anywhere
// after it makes that mode: a switch in an unexpected order must never
// start a run that appends to the file being audited or handed over.
RunRequest ReadCommandLine(const std::vector<std::string>& args);

}  // namespace codepregen
