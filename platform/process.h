// Facts and settings of the running process.
#pragma once

#include <string>

namespace codepregen {

class Process {
 public:
  virtual ~Process() = default;
  // Lowers the calling thread to the lowest normal priority; a thread that
  // already runs lower keeps its priority, which is never raised. Returns
  // false when the system refuses.
  virtual bool LowerThreadPriority() = 0;
  // Full path of the program file.
  virtual std::string ProgramPath() = 0;
  // Directory of the program file, with its trailing separator.
  virtual std::string ProgramDirectory() = 0;
  // Whether |folder| names the program file's directory, however it is
  // written (with or without a trailing separator, through a link, in
  // another letter case where the system ignores case). False when it names
  // nothing.
  virtual bool IsProgramDirectory(const std::string& folder) = 0;
  // The login name of the user who started the program (its number when the
  // system knows no name for it).
  virtual std::string UserName() = 0;
};

}  // namespace codepregen
