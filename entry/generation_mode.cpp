#include "entry/generation_mode.h"

#include "entry/database_phase.h"
#include "entry/operator_hints.h"
#include "generation/code_list_file.h"
#include "generation/code_value.h"
#include "generation/generation_run.h"
#include "generation/key_list.h"
#include "generation/memory_ceiling.h"
#include "generation/shown_text.h"
#include "platform/exit_status.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"

namespace codepregen {
namespace {

// What the database phase leaves the rest of the run.
struct DatabaseOutcome {
  // The exit status when the run ends without the database.
  int status = kExitStopped;
  // The key list came from the command line: the database could not be read.
  bool local = false;
  // "CodeGen" as the settings key held it, and where the key is.
  bool has_recorded_directory = false;
  std::string recorded_directory;
  std::string key_location;
};

// Reads the key list and the issued PINs into |state|; when the database
// cannot be read, offers local mode. False: the run ends without it, with
// outcome->status.
bool ReadDatabase(TDM& dm, const RunRequest& request, const Platform& platform, ProcessState& state,
                  DatabaseOutcome* outcome) {
  state.CodeFileName = CodeListFileName(platform.process->ProgramDirectory(), state.CodeLen);
  outcome->has_recorded_directory =
      dm.RecordedProgramDirectory(&outcome->recorded_directory, &outcome->key_location);
  try {
    state.NeighbourCheck = request.neighbour_rule;
    platform.console->SetTitle("Code generation of len " + request.length_text + " on database " +
                               ShownText(dm.DatabasePath()));
    CodeTable table(platform.budget);
    // The table carries its own count; the returned one is the same.
    dm.LoadExistingCodes(state.CodeLen, &table, &state.GenKeys);
    state.Codes = std::move(table);
  } catch (...) {
    // Memory that ran out is no database that cannot be read: local mode
    // would generate without the issued PINs.
    if (IsOutOfMemory(std::current_exception())) throw;
    // Whatever went wrong with the database, the operator may still start
    // from a clean slate. A failed connection was shown in a message box
    // when the module was created; a failed read shows as this line and
    // the reason after it.
    outcome->status = ReportUnreadDatabase(platform);
    if (!request.local) return false;
    // The question's own text says nothing of what a clean slate costs.
    platform.boxes->ShowHint(LocalModeHint(request.length_text));
    if (!platform.boxes->AskYesNo("БД не доступна", "Начать генерацию с чистого листа?")) {
      return false;
    }
    outcome->local = true;
    state.Codes = CodeTable(platform.budget);
    state.Codes.SetCapacity(kCodeTableStep);
    state.GenKeys = request.local_keys;
  }

  if (state.Codes.CodeCount() == 0) {
    if (state.Codes.Capacity() == 0) state.Codes.SetCapacity(kCodeTableStep);
    state.Codes.Append(0);  // the sentinel keeps near-zero codes out
  }
  if (state.NeighbourCheck) {
    dm.LoadNeighbourPins(&state.ShorterPins, &state.LongerPins, state.CodeLen);
  }
  return true;
}

}  // namespace

int RunGeneration(const RunRequest& request, const Platform& platform,
                  DataModuleFactory create_data_module, RandomSource& random, RunFacts* facts) {
  return ShowingFailures(platform, [&] {
    if (!request.has_length) {
      throw Failure("Укажите длину генерируемых кодов в командной строке");
    }
    ProcessState state;
    state.CodeLen = IntegerFromText(request.length_text);
    facts->length = state.CodeLen;
    // A switch mistyped so that it still reads as one: the operator meant
    // something other than a plain run, and nothing has been written yet.
    if (request.refused_argument) {
      throw Failure(RefusedArgumentMessage(*request.refused_argument, request.near_switch));
    }
    // Before the login, so that a mistyped switch is known before the
    // operator waits for a run that does not do what was asked.
    if (request.ignored_argument) {
      platform.boxes->ShowHint(IgnoredArgumentHint(*request.ignored_argument));
    }
    DatabaseOutcome outcome;
    if (!RunDatabasePhase(state.CodeLen, platform, create_data_module, [&](TDM& dm) {
          return ReadDatabase(dm, request, platform, state, &outcome);
        })) {
      return outcome.status;
    }
    facts->local = outcome.local;
    // A copy of the program elsewhere starts a code list of its own, which
    // nothing keeps apart from the operators' shared one.
    if (outcome.has_recorded_directory &&
        !platform.process->IsProgramDirectory(outcome.recorded_directory)) {
      platform.boxes->ShowHint(
          OtherCodeListHint(state.CodeFileName, outcome.recorded_directory, outcome.key_location));
    }
    // The checks GenerateCodes begins with, in its order: only the entry
    // knows where the key list came from, and a failure of it says so.
    CheckCodeLen(state.CodeLen);
    try {
      KeyListForLength(state.GenKeys, state.CodeLen);
    } catch (Failure& failure) {
      failure.SetHint(KeyListHint(state.GenKeys, outcome.local));
      throw;
    }
    // Again once the database client has taken what it keeps: the system's
    // limits count its libraries and threads, which the budget does not.
    platform.budget->SetCeiling(RunMemoryCeiling(*platform.memory, platform.budget->Held()));
    const GenerationResult result = GenerateCodes(state, platform, random);
    facts->appended_known = true;
    facts->appended = result.appended;
    facts->unsaved = result.unsaved;
    facts->missing = result.missing;
    facts->end = result.end;
    facts->left_out = result.dropped;
    facts->keys_total = result.keys_total;
    facts->keys_full = result.keys_full;
    // Codes lost with the run outweigh how it ended: a script must not take
    // the run for a success, nor for one stopped with its codes saved. Codes
    // another process cut from the file are as lost as those never written.
    if (result.unsaved > 0 || result.missing > 0) return int{kExitUnsaved};
    // Stopped from outside: the status tells the caller which request it was.
    if (const int request_status = platform.stop->Request().load()) return request_status;
    return int{result.end == GenerationEnd::kMemoryCeiling ? kExitMemoryLimit : kExitStopped};
  });
}

}  // namespace codepregen
