// The operator's requests to stop a run from outside: Ctrl+C, SIGTERM from a
// service manager, a closed terminal or console. A generator run must end
// with its accepted codes in the file, so while it generates a request is
// only noted and the run polls for it; before and after that there is
// nothing to save and a request ends the process at once.
#pragma once

#include <atomic>

#include "platform/exit_status.h"

namespace codepregen {

class StopSignals {
 public:
  virtual ~StopSignals() = default;
  // Until the first call of either method the system's defaults apply.
  //
  // From now on a request ends the process at once, running no more of the
  // program, with |status|, or with the request's own status when |status|
  // is 0.
  virtual void EndAtOnce(int status) = 0;
  // From now on a request is only noted in Request(); further requests
  // change nothing.
  virtual void Defer() = 0;
  // The exit status of the first request noted while deferred, 0 while
  // there is none. Read it with a relaxed load: it is polled per candidate.
  virtual const std::atomic<int>& Request() const = 0;
  // How many requests were noted while deferred, the first included: a wait
  // that should end on a request (for a lock) compares it with the count at
  // its start, so that the request which began a run's last append does not
  // end that append's own wait, while a further one does.
  virtual int RequestCount() const = 0;
};

}  // namespace codepregen
