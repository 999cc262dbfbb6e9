// Modal messages to the operator: an error with an OK button, and a Yes/No
// question. A console program without a desktop shows them on its error
// stream and reads the answer to the question as a line of standard input.
#pragma once

#include <string>

namespace codepregen {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // An empty |caption| stands for the platform's default caption for errors.
  virtual void ShowError(const std::string& caption, const std::string& text) = 0;
  // Returns true unless the operator answered No.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
  // A line of help after a message (which file, which record), on the error
  // stream on every platform: a box on the desktop keeps its text as it is.
  virtual void ShowHint(const std::string& text) = 0;
};

// Whether a line typed in answer to a question says No: it starts with n or
// N, or with the Cyrillic н or Н (UTF-8 d0 bd, d0 9d) for an operator whose
// keyboard is on the Russian layout. Every other answer, the empty line
// included, lets the run go on.
inline bool IsNoAnswer(const std::string& answer) {
  if (!answer.empty() && (answer[0] == 'n' || answer[0] == 'N')) return true;
  return answer.size() >= 2 && static_cast<unsigned char>(answer[0]) == 0xD0 &&
         (static_cast<unsigned char>(answer[1]) == 0xBD ||
          static_cast<unsigned char>(answer[1]) == 0x9D);
}

}  // namespace codepregen
