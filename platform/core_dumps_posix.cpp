#include <errno.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include "platform/core_dumps.h"
#include "platform/os_error_posix.h"

namespace codepregen {

void ForbidCoreDumps() {
  // Not dumpable: no core file whatever the limit or the core pattern (a
  // pipe to a crash collector included), and /proc/PID/mem, environ and the
  // like belong to root. The limit of 0 covers the children too.
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) throw OsError(errno);
  const struct rlimit none = {0, 0};
  if (setrlimit(RLIMIT_CORE, &none) != 0) throw OsError(errno);
}

}  // namespace codepregen
