#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/message_boxes.h"
#include "platform/posix_services.h"

namespace codepregen {
namespace {

// Without a desktop, a box is its text on the error stream, so that standard
// output carries only the console lines.
class PosixMessageBoxes final : public MessageBoxes {
 public:
  void ShowError(const std::string& caption, const std::string& text) override {
    if (!caption.empty()) std::cerr << caption << ": ";
    std::cerr << text << std::endl;
  }
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    // Whoever types at a terminal is asked to agree; a script that feeds
    // the answer keeps the default it was written for.
    const bool typed = isatty(STDIN_FILENO) != 0;
    std::cerr << caption << ": " << text << (typed ? " [y/N] " : " [Y/n] ") << std::flush;
    std::string answer;
    const bool answered = static_cast<bool>(std::getline(std::cin, answer));
    // A terminal echoes the typed answer with its Enter, which ends the
    // prompt's line. An answer from a pipe or a file is not echoed, nor is
    // the end of input: the line is ended here, or the next message would
    // start on it.
    if (!answered || !typed || !isatty(STDERR_FILENO)) {
      std::cerr << std::endl;
    }
    if (typed) return answered && IsYesAnswer(answer);
    // Nobody to answer (the end of input) is not a No.
    return !answered || !IsNoAnswer(answer);
  }
  void ShowHint(const std::string& text) override { std::cerr << text << std::endl; }
};

}  // namespace

MessageBoxes* PosixMessageBoxesInstance() {
  static PosixMessageBoxes boxes;
  return &boxes;
}

}  // namespace codepregen
