#include "entry/program.h"

#include "entry/command_line.h"
#include "entry/export_mode.h"
#include "entry/generation_mode.h"
#include "entry/run_record.h"
#include "entry/status_mode.h"
#include "entry/verify_mode.h"
#include "generation/keyed_digit_sets.h"
#include "platform/exit_status.h"

namespace codepregen {
namespace {

constexpr size_t kUsageStatusWidth = 5;

const char kUsage[] =
    "Usage: codepregen LEN [/max | /local [KEYS]]\n"
    "       codepregen LEN /verify [/max] [/keys:LIST] [/json]\n"
    "       codepregen LEN /status [/json]\n"
    "       codepregen LEN /export COUNT FILE [/sql] [/json]\n"
    "\n"
    "Generates random secret codes of LEN digits (5 to 14), each at least two\n"
    "digits away from every issued PIN and every code generated before, and\n"
    "appends them to CodesLEN.lst beside the program until the code space of\n"
    "that length is saturated.\n"
    "\n"
    "  /max         also keep codes away from the issued PINs one digit shorter\n"
    "               (none inside a code) and one digit longer (no code inside one)\n"
    "  /local KEYS  when the database cannot be read, offer to start from a clean\n"
    "               slate with the key list KEYS (e.g. 1,5-7)\n"
    "  /verify      only check CodesLEN.lst: whole records of decimal digits, no\n"
    "               two records or a record and an issued PIN within one digit,\n"
    "               the key list's keys in digits 2 to 8 (LEN 8 and more); with\n"
    "               /max also the neighbour-length rule. Never writes the file\n"
    "  /keys:LIST   with /verify, when the database cannot be read: the key list\n"
    "               the estimate of the room left covers (e.g. /keys:1-5,7)\n"
    "  /status      what CodesLEN.lst holds: records, records per key, handed\n"
    "               over, remaining, room before saturation; no database\n"
    "  /export COUNT FILE  hand the next COUNT records not yet handed over to\n"
    "               the issuing side in the new file FILE, one code per line\n"
    "               (/sql: INSERT statements into tbPins for isql-fb); recorded\n"
    "               in CodesLEN.exported beside the list; no database\n"
    "  /json        /verify, /status, /export: the summary as one JSON object on\n"
    "               standard output, the other lines on standard error\n"
    "  --help       this text\n"
    "  --version    the version and the fingerprint of the keyed digit sets\n"
    "\n"
    "Exit status:";

// The head, then one entry per exit status, its lines indented under the
// first.
std::string UsageText() {
  std::string text = kUsage;
  for (const ExitStatusMeaning& meaning : kExitStatuses) {
    const std::string number = std::to_string(meaning.status);
    text += "\n  " + number + std::string(kUsageStatusWidth - number.size(), ' ');
    for (const char* c = meaning.usage; *c; ++c) {
      if (*c == '\n') {
        text += "\n" + std::string(2 + kUsageStatusWidth, ' ');
      } else {
        text += *c;
      }
    }
  }
  return text;
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, const Platform& platform,
               DataModuleFactory create_data_module, RandomSource& random) {
  const RunRequest request = ReadCommandLine(args);
  switch (request.mode) {
    case RunRequest::Mode::kUsage:
      platform.console->WriteLine(UsageText());
      return kExitStopped;
    case RunRequest::Mode::kVersion:
      platform.console->WriteLine("codepregen " CODEPREGEN_VERSION);
      // So that an operator can confirm that this build and the issuing side
      // hold the same digit sets without showing the sets themselves.
      platform.console->WriteLine(std::string("keyed digit sets ") + kKeyedDigitSetsFingerprint);
      return kExitStopped;
    case RunRequest::Mode::kVerify:
    case RunRequest::Mode::kGenerate:
    case RunRequest::Mode::kExport:
    case RunRequest::Mode::kStatus:
      break;
  }
  // Every run leaves one line in the system log, however it ends.
  RunFacts facts;
  // A generation run also ends with one line on the error stream that a
  // script can read, once its exit status is known.
  const auto record = [&](int status) {
    platform.log->Record(RunRecordLine(platform.process->UserName(), request, facts, status));
    if (request.mode == RunRequest::Mode::kGenerate) {
      platform.boxes->WriteForScript(RunEndLine(facts, status));
    }
  };
  int status;
  try {
    switch (request.mode) {
      case RunRequest::Mode::kVerify:
        status = RunVerify(request, platform, create_data_module);
        break;
      case RunRequest::Mode::kExport:
        status = RunExport(request, platform, &facts);
        break;
      case RunRequest::Mode::kStatus:
        status = RunStatus(request, platform);
        break;
      default:
        status = RunGeneration(request, platform, create_data_module, random, &facts);
        break;
    }
  } catch (...) {
    record(kExitUnexpected);
    throw;
  }
  record(status);
  return status;
}

}  // namespace codepregen
