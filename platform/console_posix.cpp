#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/console.h"
#include "platform/posix_services.h"

namespace codepregen {
namespace {

class PosixConsole final : public Console {
 public:
  void WriteLine(const std::string& line) override { std::cout << line << '\n' << std::flush; }
  bool ReadLine(std::string* line) override {
    return static_cast<bool>(std::getline(std::cin, *line));
  }
  void SetTitle(const std::string& title) override {
    // Only a terminal understands the title sequence; in a file or a pipe
    // it would be noise.
    if (!isatty(STDOUT_FILENO)) return;
    std::string clean;
    for (char c : title) {
      if (static_cast<unsigned char>(c) >= ' ' && c != '\x7f') clean += c;
    }
    std::cout << "\033]0;" << clean << '\007' << std::flush;
  }
};

}  // namespace

Console* PosixConsoleInstance() {
  static PosixConsole console;
  return &console;
}

}  // namespace codepregen
