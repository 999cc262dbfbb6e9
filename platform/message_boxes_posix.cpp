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
    std::cerr << caption << ": " << text << " [Y/n] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return true;
    // "No" in either alphabet: n, N, Cyrillic н (d0 bd) and Н (d0 9d).
    if (!answer.empty() && (answer[0] == 'n' || answer[0] == 'N')) return false;
    if (answer.size() >= 2 && static_cast<unsigned char>(answer[0]) == 0xD0 &&
        (static_cast<unsigned char>(answer[1]) == 0xBD ||
         static_cast<unsigned char>(answer[1]) == 0x9D)) {
      return false;
    }
    return true;
  }
};

}  // namespace

MessageBoxes* PosixMessageBoxesInstance() {
  static PosixMessageBoxes boxes;
  return &boxes;
}

}  // namespace codepregen
