#include "entry/run_record.h"

#include "generation/shown_text.h"
#include "platform/exit_status.h"
#include "generation/summary_line.h"

namespace codepregen {
namespace {

// How a run of |mode| with |exit_status| ended, in words.
std::string Ending(RunRequest::Mode mode, int exit_status) {
  const ExitStatusMeaning* meaning = MeaningOfExitStatus(exit_status);
  if (!meaning) return "exit status " + std::to_string(exit_status);
  const bool reading = mode == RunRequest::Mode::kExport || mode == RunRequest::Mode::kStatus;
  if (reading && meaning->reading_ending) return meaning->reading_ending;
  if (mode == RunRequest::Mode::kVerify && meaning->check_ending) return meaning->check_ending;
  return meaning->ending;
}

}  // namespace

std::string RunRecordLine(const std::string& user, const RunRequest& request, const RunFacts& facts,
                          int exit_status) {
  const bool check = request.mode == RunRequest::Mode::kVerify;
  // The command as the operator would retype it; what else was on the
  // command line (a key list, an ignored argument) stays out.
  // A length that is no length may be any text: a few bytes of it tell
  // the administrator enough.
  constexpr size_t kShownLength = 24;
  std::string length = request.length_text.substr(0, kShownLength);
  if (request.length_text.size() > kShownLength) length += "...";
  std::string command = "codepregen " + ShownText(length);
  if (check) command += " /verify";
  if (request.mode == RunRequest::Mode::kExport) command += " /export";
  if (request.mode == RunRequest::Mode::kStatus) command += " /status";
  if (request.export_sql) command += " /sql";
  if (request.json) command += " /json";
  if (request.neighbour_rule) command += " /max";
  if (request.local) command += " /local";
  std::string line = "user " + ShownText(user) + ": " + command + ", ";
  switch (request.mode) {
    case RunRequest::Mode::kVerify:
      line += "check";
      break;
    case RunRequest::Mode::kExport:
      line += "export";
      break;
    case RunRequest::Mode::kStatus:
      line += "status";
      break;
    default:
      line += facts.local ? "generation in local mode" : "generation";
      break;
  }
  if (facts.export_known) {
    line += ", " + std::to_string(facts.exported_end - facts.exported_first) +
            " codes handed over (records " + std::to_string(facts.exported_first + 1) + " to " +
            std::to_string(facts.exported_end) + ")";
  }
  if (facts.appended_known) {
    line += ", " + std::to_string(facts.appended) + " codes appended";
    if (facts.left_out > 0) line += ", " + std::to_string(facts.left_out) + " codes left out";
    if (facts.unsaved > 0) line += ", " + std::to_string(facts.unsaved) + " codes unsaved";
    if (facts.missing > 0) {
      line += ", " + std::to_string(facts.missing) + " records lost from the file by a cut";
    }
    if (facts.keys_total > 0) {
      line += ", keys full " + std::to_string(facts.keys_full) + " of " +
              std::to_string(facts.keys_total);
    }
  }
  return line + ", ended: " + Ending(request.mode, exit_status) + " (exit status " +
         std::to_string(exit_status) + ")";
}

std::string RunEndWord(const RunFacts& facts, int exit_status) {
  if (facts.appended_known) {
    switch (facts.end) {
      case GenerationEnd::kSaturated:
        return "saturated";
      case GenerationEnd::kStopRequested:
        return "stopped";
      case GenerationEnd::kMemoryCeiling:
        return "memory_limit";
    }
  }
  switch (exit_status) {
    case kExitNoDatabase:
      return "no_database";
    case kExitNoSetting:
      return "no_setting";
    case kExitLoginRefused:
      return "login_refused";
    case kExitServerUnreachable:
      return "server_unreachable";
    case kExitUnexpected:
      return "internal_error";
    case kExitHangUp:
    case kExitInterrupt:
    case kExitTerminate:
      return "stopped";
    default:
      return "failure";
  }
}

std::string RunEndLine(const RunFacts& facts, int exit_status) {
  return SummaryLine()
      .Add("length", facts.length)
      .Add("appended", facts.appended)
      .Add("left_out", facts.left_out)
      .Add("unsaved", facts.unsaved)
      .Add("missing", facts.missing)
      .Add("keys_full", facts.keys_full)
      .Add("keys_total", facts.keys_total)
      .Add("end", RunEndWord(facts, exit_status))
      .Add("exit_status", exit_status)
      .Text();
}

}  // namespace codepregen
