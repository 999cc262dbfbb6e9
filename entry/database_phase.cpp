#include "entry/database_phase.h"

#include <memory>

#include "database/database_trouble.h"
#include "entry/operator_hints.h"
#include "generation/memory_ceiling.h"
#include "platform/exit_status.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"

namespace codepregen {

bool RunDatabasePhase(int code_len, const Platform& platform, DataModuleFactory create_data_module,
                      const std::function<bool(TDM& dm)>& read) {
  Console& console = *platform.console;
  console.WriteLine("Len = " + std::to_string(code_len));
  if (platform.process->LowerThreadPriority()) {
    console.WriteLine("Priority set successfuly");
  }
  // Before the database: a mistyped limit is told before the login, and the
  // issued PINs count against the ceiling too.
  platform.budget->SetCeiling(RunMemoryCeiling(*platform.memory, platform.budget->Held()));
  std::unique_ptr<TDM> dm = create_data_module(platform);
  if (!read(*dm)) return false;
  // The database is not needed after this: close it before the run's own
  // work, which may last for hours.
  dm.reset();
  console.WriteLine("Data Base closed");
  return true;
}

int ReportUnreadDatabase(const Platform& platform) {
  platform.console->WriteLine("No Data Base");
  DatabaseTrouble trouble = DatabaseTrouble::kUnreadable;
  bool shown = false;
  std::string reason;
  try {
    throw;
  } catch (const DatabaseUnavailable& failure) {
    trouble = failure.Trouble();
    shown = failure.AlreadyShown();
    reason = failure.Message();
  } catch (const Failure& failure) {
    reason = failure.Message();
  } catch (const std::exception& failure) {
    reason = failure.what();
  } catch (...) {
    reason = "неизвестная ошибка";
  }
  // The database's own text (a server gone in the middle of the PINs, a
  // table it lacks): nothing else says why the run stops here.
  if (!shown) platform.boxes->ShowHint(DatabaseReasonHint(reason));
  switch (trouble) {
    case DatabaseTrouble::kNotConfigured:
      return kExitNoSetting;
    case DatabaseTrouble::kLoginRefused:
      return kExitLoginRefused;
    case DatabaseTrouble::kServerUnreachable:
      return kExitServerUnreachable;
    case DatabaseTrouble::kUnreadable:
      break;
  }
  return kExitNoDatabase;
}

bool IsOutOfMemory(const std::exception_ptr& failure) {
  try {
    RefusedMemoryAsFailure([&] { std::rethrow_exception(failure); });
  } catch (const MemoryFailure&) {
    return true;
  } catch (...) {
    return false;
  }
  return false;
}

namespace {

void ShowFailure(const Platform& platform, const Failure& failure) {
  platform.boxes->ShowError("", failure.Message());
  if (!failure.Hint().empty()) platform.boxes->ShowHint(failure.Hint());
}

}  // namespace

int ShowingFailures(const Platform& platform, const std::function<int()>& body) {
  try {
    // Memory the system refused anywhere ends the run as at the ceiling,
    // with what the operator can act on.
    return RefusedMemoryAsFailure(body);
  } catch (const Failure& failure) {
    ShowFailure(platform, failure);
    return IsOutOfMemory(std::current_exception()) ? kExitMemoryLimit : kExitFailure;
  }
}

}  // namespace codepregen
