#include "entry/verify_mode.h"

#include <memory>

#include "entry/database_phase.h"
#include "entry/operator_hints.h"
#include "generation/code_list_file.h"
#include "entry/summary_output.h"
#include "generation/code_export.h"
#include "generation/code_list_verifier.h"
#include "generation/hand_off_record.h"
#include "generation/summary_line.h"
#include "generation/code_value.h"
#include "generation/key_list.h"
#include "generation/keyed_digit_sets.h"
#include "generation/shown_text.h"
#include "platform/exit_status.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"

namespace codepregen {
namespace {

// What the database phase tells the rest of the check.
struct DatabaseOutcome {
  // The exit status of a sound file checked without the database.
  int status = kExitNoDatabase;
  // "CodeGen" as the settings key held it, and where the key is.
  bool has_recorded_directory = false;
  std::string recorded_directory;
  std::string key_location;
};

// The database phase of a generation run, with the neighbour PINs read
// inside it: whatever fails, the file is still checked alone.
void ReadDatabase(TDM& dm, const std::string& length_text, const Platform& platform,
                  VerifyRequest* request, bool neighbours, DatabaseOutcome* outcome) {
  outcome->has_recorded_directory =
      dm.RecordedProgramDirectory(&outcome->recorded_directory, &outcome->key_location);
  try {
    platform.console->SetTitle("Code list check of len " + length_text + " on database " +
                               ShownText(dm.DatabasePath()));
    CodeTable pins(platform.budget);
    std::string keys;
    std::vector<std::string> shorter;
    std::vector<std::string> longer;
    dm.LoadExistingCodes(request->CodeLen, &pins, &keys);
    if (neighbours) dm.LoadNeighbourPins(&shorter, &longer, request->CodeLen);
    request->Pins = std::move(pins);
    request->GenKeys = std::move(keys);
    request->ShorterPins = std::move(shorter);
    request->LongerPins = std::move(longer);
    request->PinsRead = true;
    request->KeysRead = true;
    request->NeighboursRead = neighbours;
  } catch (...) {
    // The database could be read; the PINs only did not fit.
    if (IsOutOfMemory(std::current_exception())) throw;
    outcome->status = ReportUnreadDatabase(platform);
  }
}

const char* const kRuleFields[kRuleCount] = {"format", "key", "near_pin", "neighbour_length",
                                             "near_record"};

std::string VerifyJson(const VerifyReport& report, const HandOffState& handed, int status) {
  SummaryLine violations;
  for (int rule = 0; rule < kRuleCount; ++rule) {
    // A rule not checked has no count: null, never a 0 that reads as sound.
    if (report.Checked[rule]) {
      violations.Add(kRuleFields[rule], report.Violations[rule]);
    } else {
      violations.AddJson(kRuleFields[rule], "null");
    }
  }
  SummaryLine keys;
  for (int key = 0; key < kCarriedKeys; ++key) {
    if (report.RecordsPerKey[key] > 0) keys.Add(std::to_string(key), report.RecordsPerKey[key]);
  }
  SummaryLine line;
  line.Add("length", report.CodeLen)
      .Add("records", report.Records)
      .AddJson("violations", violations.Text())
      .Add("total_violations", report.TotalViolations())
      .Add("issued_pins_checked", report.Checked[kRuleNearPin])
      .Add("issued_pins", report.PinCount);
  line.AddJson("records_per_key", report.KeysCounted ? keys.Text() : std::string("null"));
  line.Add("handed_over", handed.handed)
      .Add("unconfirmed", handed.unconfirmed)
      .Add("remaining", report.Records > handed.handed ? report.Records - handed.handed : 0)
      .Add("candidates_drawn", report.CandidatesDrawn)
      .Add("candidates_free", report.CandidatesFree)
      .Add("room", report.Room)
      .Add("exit_status", status);
  return line.Text();
}

}  // namespace

int RunVerify(const RunRequest& request, const Platform& given_platform,
              DataModuleFactory create_data_module) {
  SummaryOutput output(given_platform, request.json);
  Platform platform = given_platform;
  platform.console = output.Lines();
  return ShowingFailures(platform, [&] {
    VerifyRequest check;
    check.CodeLen = IntegerFromText(request.length_text);
    if (request.unknown_switch) {
      // An empty argument is refused too; the message shows it as "".
      const std::string& shown =
          request.unknown_switch->empty() ? std::string("\"\"") : *request.unknown_switch;
      throw Failure("Неизвестный параметр проверки: " + shown);
    }
    // A key list given for the room estimate is refused before the login,
    // as a mistyped switch is.
    if (request.verify_keys && CarriesKey(check.CodeLen)) {
      CheckCodeLen(check.CodeLen);
      KeyListForLength(*request.verify_keys, check.CodeLen);
    }
    DatabaseOutcome outcome;
    RunDatabasePhase(check.CodeLen, platform, create_data_module, [&](TDM& dm) {
      ReadDatabase(dm, request.length_text, platform, &check, request.neighbour_rule, &outcome);
      return true;
    });

    CheckCodeLen(check.CodeLen);
    const std::string file_name =
        CodeListFileName(platform.process->ProgramDirectory(), check.CodeLen);
    // A copy of the program elsewhere checks a list of its own, not the
    // operators' shared one.
    if (outcome.has_recorded_directory &&
        !platform.process->IsProgramDirectory(outcome.recorded_directory)) {
      platform.boxes->ShowHint(
          OtherCodeListHint(file_name, outcome.recorded_directory, outcome.key_location));
    }
    std::unique_ptr<NamedLock> lock =
        platform.locks->Open(CodeListLockName(check.CodeLen), file_name);
    // The check refuses the key list first, as a generation run does; a failure
    // says the list came from the database.
    if (check.KeysRead && CarriesKey(check.CodeLen)) {
      try {
        KeyListForLength(check.GenKeys, check.CodeLen);
      } catch (Failure& failure) {
        failure.SetHint(KeyListHint(check.GenKeys, false));
        throw;
      }
    }
    if (request.verify_keys) {
      if (check.KeysRead) {
        platform.boxes->ShowHint(
            "Список ключей /keys: не использован: место оценено по списку ключей базы данных "
            "(GENKEYS)");
      } else {
        check.RoomKeysGiven = true;
        check.RoomKeys = *request.verify_keys;
      }
    }
    check.Budget = platform.budget;
    const VerifyReport report =
        VerifyCodeList(check, file_name, lock.get(), platform.files, platform.console);
    HandOffState handed;
    {
      ScopedLockHold hold(lock.get());
      handed = ReadHandOffState(
          HandOffRecordName(platform.process->ProgramDirectory(), check.CodeLen), platform.files);
    }
    platform.console->WriteLine(HandedOverLine(report.Records, handed));
    CheckHandedWithinList(file_name, report.Records,
                          HandOffRecordName(platform.process->ProgramDirectory(), check.CodeLen),
                          handed);
    int status;
    if (report.TotalViolations() > 0) {
      status = kExitViolations;
    } else {
      // A sound file checked without the database: why it could not be read.
      status = check.PinsRead ? int{kExitStopped} : outcome.status;
    }
    output.Summary(VerifyJson(report, handed, status));
    return status;
  });
}

}  // namespace codepregen
