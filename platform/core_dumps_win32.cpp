#include "platform/core_dumps.h"

namespace codepregen {

void ForbidCoreDumps() {
  // Nothing to do here. Windows writes no core file of its own accord: a
  // crash dump is made only by Windows Error Reporting when an administrator
  // has asked for local dumps, or by a debugger, which needs rights over the
  // process that the same user has anyway. A process cannot opt out of the
  // former without changing the machine's registry, which is the
  // administrator's to decide.
}

}  // namespace codepregen
