// How a run ended, as the status its process exits with: every status the
// program uses and what each means, in one place. The usage text and the
// line a run leaves in the system log are made from kExitStatuses; the
// README's and the manual page's tables are checked against the usage.
// It sits in platform/ because the stop signals end the process with their
// statuses from there.
#pragma once

namespace codepregen {

enum ExitStatus : int {
  kExitStopped = 0,
  kExitFailure = 1,
  kExitNoDatabase = 2,
  kExitUnexpected = 3,
  kExitViolations = 4,
  kExitMemoryLimit = 5,
  kExitUnsaved = 6,
  kExitNoSetting = 7,
  kExitLoginRefused = 8,
  kExitServerUnreachable = 9,
  // The operator's requests to stop, as shells report a process ended by
  // the signal: 128 + its number (the same statuses on Windows).
  kExitHangUp = 129,
  kExitInterrupt = 130,
  kExitTerminate = 143,
};

// Accepted codes the run could not save outweigh how it ended: a stop
// request after they were counted ends the process with this status.
constexpr ExitStatus kExitCodesUnsaved = kExitUnsaved;

struct ExitStatusMeaning {
  ExitStatus status;
  // The line of the usage text, after the number.
  const char* usage;
  // How the run ended, in the words of its system-log line.
  const char* ending;
  // The same for a "/verify" check, when it differs.
  const char* check_ending;
  // The same for "/status" and "/export", when it differs.
  const char* reading_ending;
};

inline constexpr ExitStatusMeaning kExitStatuses[] = {
    {kExitStopped,
     "\"Stopped. \" with every accepted code saved (also --help, --version);\n"
     "with /verify: every rule checked, none broken; /status, /export: done",
     "saturated", "every rule checked, none broken", "done"},
    {kExitFailure,
     "a failure was shown (command line, length, key list, code list file,\n"
     "lock, database client)",
     "a failure shown to the operator", nullptr, nullptr},
    {kExitNoDatabase,
     "the database could not be read and local mode was not entered, for\n"
     "another reason than 7 to 9 (with /verify: the file is sound)",
     "database could not be read", nullptr, nullptr},
    {kExitUnexpected, "an unexpected internal error, printed on standard error", "internal error",
     nullptr, nullptr},
    {kExitViolations, "/verify found a record that breaks a rule (wins over 0, 2, 7 to 9)",
     "records break a rule", nullptr, nullptr},
    {kExitMemoryLimit,
     "the memory the run may use (CODEPREGEN_MEMORY_LIMIT, e.g. 8G, or the\n"
     "system's limits) ran out; accepted codes are saved first",
     "memory limit reached", nullptr, nullptr},
    {kExitUnsaved,
     "accepted codes could not all be saved in CodesLEN.lst (a full disk, an\n"
     "unwritable file, a lock held by another process at a stop), or records\n"
     "the run read or wrote were cut from it, whatever ended the run",
     "accepted codes not all saved", nullptr, nullptr},
    {kExitNoSetting, "as 2: the settings key or its GDB value is missing",
     "database not set in the settings key", nullptr, nullptr},
    {kExitLoginRefused, "as 2: the database login was refused or cancelled",
     "database login refused", nullptr, nullptr},
    {kExitServerUnreachable,
     "as 2: the database server could not be reached, or the connection to it\n"
     "was lost",
     "database server unreachable", nullptr, nullptr},
    {kExitHangUp,
     "SIGHUP (the terminal or console closed) stopped the run; accepted\n"
     "codes are saved first",
     "stopped by SIGHUP", nullptr, nullptr},
    {kExitInterrupt, "SIGINT (Ctrl+C) stopped the run; accepted codes are saved first",
     "stopped by SIGINT", nullptr, nullptr},
    {kExitTerminate, "SIGTERM (Ctrl+Break) stopped the run; accepted codes are saved first",
     "stopped by SIGTERM", nullptr, nullptr},
};

// The meaning of |status|, or null for a status the program does not use.
inline const ExitStatusMeaning* MeaningOfExitStatus(int status) {
  for (const ExitStatusMeaning& meaning : kExitStatuses) {
    if (meaning.status == status) return &meaning;
  }
  return nullptr;
}

}  // namespace codepregen
