// Operator console: UTF-8 text lines out, one line in, a window title.
#pragma once

#include <string>

namespace codepregen {

class Console {
 public:
  virtual ~Console() = default;
  // Writes |line| followed by a line break.
  virtual void WriteLine(const std::string& line) = 0;
  // Reads one line without its line break. Returns false at end of input.
  virtual bool ReadLine(std::string* line) = 0;
  // Best effort: a console that has no title ignores it.
  virtual void SetTitle(const std::string& title) = 0;
};

}  // namespace codepregen
