#include "entry/generation_mode.h"

#include "entry/database_phase.h"
#include "entry/program.h"
#include "generation/code_list_file.h"
#include "generation/code_value.h"
#include "generation/generation_run.h"
#include "generation/memory_ceiling.h"
#include "generation/shown_text.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"

namespace codepregen {
namespace {

// Reads the key list and the issued PINs into |state|; when the database
// cannot be read, offers local mode. False: the run ends without it.
bool ReadDatabase(TDM& dm, const RunRequest& request, const Platform& platform,
                  ProcessState& state) {
  state.CodeFileName = CodeListFileName(platform.process->ProgramDirectory(), state.CodeLen);
  try {
    state.NeighbourCheck = request.neighbour_rule;
    platform.console->SetTitle("Code generation of len " + request.length_text + " on database " +
                               ShownText(dm.DatabasePath()));
    CodeTable table;
    // The table carries its own count; the returned one is the same.
    dm.LoadExistingCodes(state.CodeLen, &table, &state.GenKeys);
    state.Codes = std::move(table);
  } catch (...) {
    // Memory that ran out is no database that cannot be read: local mode
    // would generate without the issued PINs.
    if (IsOutOfMemory(std::current_exception())) throw;
    // Whatever went wrong with the database, the operator may still start
    // from a clean slate. A failed connection was shown in a message box
    // when the module was created; a failed read shows only as this line.
    platform.console->WriteLine("No Data Base");
    const bool local = request.local && platform.boxes->AskYesNo(
                                            "БД не доступна", "Начать генерацию с чистого листа?");
    if (!local) return false;
    state.Codes = CodeTable();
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
                  DataModuleFactory create_data_module, RandomSource& random) {
  return ShowingFailures(platform, [&] {
    if (!request.has_length) {
      throw Failure("Укажите длину генерируемых кодов в командной строке");
    }
    ProcessState state;
    state.CodeLen = IntegerFromText(request.length_text);
    if (!RunDatabasePhase(state.CodeLen, platform, create_data_module,
                          [&](TDM& dm) { return ReadDatabase(dm, request, platform, state); })) {
      return int{kExitNoDatabase};
    }
    // Again once the database client has taken what it keeps: the system's
    // limits count its libraries and threads, which the budget does not.
    MemoryBudget::SetCeiling(RunMemoryCeiling(*platform.memory, MemoryBudget::Held()));
    const GenerationResult result = GenerateCodes(state, platform, random);
    // Codes lost with the run outweigh how it ended: a script must not take
    // the run for a success, nor for one stopped with its codes saved.
    if (result.unsaved > 0) return int{kExitUnsaved};
    // Stopped from outside: the status tells the caller which request it was.
    if (const int request_status = platform.stop->Request().load()) return request_status;
    return int{result.end == GenerationEnd::kMemoryCeiling ? kExitMemoryLimit : kExitStopped};
  });
}

}  // namespace codepregen
