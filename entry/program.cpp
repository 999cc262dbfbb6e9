#include "entry/program.h"

#include "entry/argument_text.h"
#include "entry/verify_mode.h"
#include "generation/code_list_file.h"
#include "generation/code_value.h"
#include "generation/generation_run.h"
#include "generation/keyed_digit_sets.h"
#include "generation/memory_ceiling.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"
#include "platform/text_case.h"

namespace codepregen {
namespace {

const char kUsage[] =
    "Usage: codepregen LEN [/max | /local [KEYS]]\n"
    "       codepregen LEN /verify [/max]\n"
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
    "  --help       this text      --version  the version\n"
    "\n"
    "Exit status: 0 after \"Stopped. \", 1 after a failure, 2 when the database\n"
    "could not be read and local mode was not entered; 5 when the memory the\n"
    "run may use (CODEPREGEN_MEMORY_LIMIT, e.g. 8G, or the system's limits)\n"
    "ran out before the space was saturated; 130, 143 or 129 when SIGINT\n"
    "(Ctrl+C), SIGTERM or SIGHUP stopped the run (accepted codes are saved\n"
    "first in both cases). With /verify: 0 when every rule was checked and none\n"
    "broken, 4 when a record breaks one, 2 when the file is sound but the\n"
    "database could not be read.";

}  // namespace

int RunProgram(const std::vector<std::string>& args, const Platform& platform,
               DataModuleFactory create_data_module, RandomSource& random) {
  Console& console = *platform.console;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?")) {
    console.WriteLine(kUsage);
    return kExitStopped;
  }
  if (args.size() == 1 && args[0] == "--version") {
    console.WriteLine("codepregen " CODEPREGEN_VERSION);
    // So that an operator can confirm that this build and the issuing side
    // hold the same digit sets without showing the sets themselves.
    console.WriteLine(std::string("keyed digit sets ") + kKeyedDigitSetsFingerprint);
    return kExitStopped;
  }

  if (IsVerifyRequest(args)) return RunVerify(args, platform, create_data_module);

  std::unique_ptr<TDM> dm;
  ProcessState state;
  try {
    if (args.empty()) {
      throw Failure("Укажите длину генерируемых кодов в командной строке");
    }
    const std::string length_text = TrimArgument(args[0]);
    state.CodeLen = IntegerFromText(length_text);
    console.WriteLine("Len = " + std::to_string(state.CodeLen));
    if (platform.process->LowerThreadPriority()) {
      console.WriteLine("Priority set successfuly");
    }

    // Before the database: a mistyped limit is told before the login, and
    // the issued PINs count against the ceiling too.
    MemoryBudget::SetCeiling(RunMemoryCeiling(*platform.memory, MemoryBudget::Held()));

    dm = create_data_module(platform);
    const std::string program_directory = platform.process->ProgramDirectory();
    state.CodeFileName = CodeListFileName(program_directory, state.CodeLen);
    try {
      state.NeighbourCheck = args.size() >= 2 && SameIgnoringCase(args[1], "/max");
      console.SetTitle("Code generation of len " + length_text + " on database " +
                       dm->DatabasePath());
      CodeTable table;
      // The table carries its own count; the returned one is the same.
      dm->LoadExistingCodes(state.CodeLen, &table, &state.GenKeys);
      state.Codes = std::move(table);
    } catch (const MemoryCeilingReached&) {
      // The database could be read: local mode, which is for one that cannot,
      // would generate without its PINs.
      throw;
    } catch (...) {
      // Whatever went wrong with the database, the operator may still start
      // from a clean slate. A failed connection was shown in a message box
      // when the module was created; a failed read shows only as this line.
      console.WriteLine("No Data Base");
      const bool local =
          args.size() >= 3 && SameIgnoringCase(args[1], "/local") &&
          platform.boxes->AskYesNo("БД не доступна", "Начать генерацию с чистого листа?");
      if (!local) return kExitNoDatabase;
      state.Codes = CodeTable();
      state.Codes.SetCapacity(kCodeTableStep);
      state.GenKeys = args[2];
    }

    if (state.Codes.CodeCount() == 0) {
      if (state.Codes.Capacity() == 0) state.Codes.SetCapacity(kCodeTableStep);
      state.Codes.Append(0);  // the sentinel keeps near-zero codes out
    }
    // The database is not needed after the neighbour PINs: close it before
    // the generation, which may run for hours.
    if (state.NeighbourCheck) {
      dm->LoadNeighbourPins(&state.ShorterPins, &state.LongerPins, state.CodeLen);
    }
    dm.reset();
    console.WriteLine("Data Base closed");
    // Again once the database client has taken what it keeps: the system's
    // limits count its libraries and threads, which the budget does not.
    MemoryBudget::SetCeiling(RunMemoryCeiling(*platform.memory, MemoryBudget::Held()));
    const GenerationEnd end = GenerateCodes(state, platform, random);
    // Stopped from outside: the status tells the caller which request it was.
    if (const int request = platform.stop->Request().load()) return request;
    return end == GenerationEnd::kMemoryCeiling ? kExitMemoryLimit : kExitStopped;
  } catch (const Failure& failure) {
    dm.reset();
    platform.boxes->ShowError("", failure.Message());
    return kExitFailure;
  }
}

}  // namespace codepregen
