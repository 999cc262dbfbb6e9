// The machine's log of events, where an administrator looks for what ran:
// the system log (syslog, the journal) on Linux, the event log on Windows.
#pragma once

#include <memory>
#include <string>

namespace codepregen {

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  // Records |line| as an informational event of this program. Best effort:
  // a log that is missing or refuses does not fail the run, which has
  // already told the operator everything on its console.
  // REQUIRES: |line| holds nothing secret and no control characters.
  virtual void Record(const std::string& line) = 0;
};

#ifndef _WIN32
// A log that sends to the syslog socket at |socket_path| (the system's is
// /dev/log, where the journal or a syslog daemon listens).
std::unique_ptr<SystemLog> MakeSyslog(const std::string& socket_path);
#endif

}  // namespace codepregen
