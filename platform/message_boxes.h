// Modal messages to the operator: an error with an OK button, and a Yes/No
// question; and hints, lines that say more than a message's own text. A
// console program without a desktop shows them on its error stream and reads
// the answer to the question as a line of standard input.
#pragma once

#include <string>

namespace codepregen {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // An empty |caption| stands for the platform's default caption for errors.
  virtual void ShowError(const std::string& caption, const std::string& text) = 0;
  // Returns true when the run may go on. In a box, the operator's button
  // decides. Typed at a terminal (a console), only an answer that says Yes
  // agrees: Enter alone, or the end of input, is No, so that a hasty Enter
  // does not start what the question warns of. From a pipe or a file, or
  // with no input at all, every answer but No agrees, as scripts that feed
  // the answer have always relied on.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
  // A line that tells the operator what the message before it (or the
  // question after it) leaves open: which file, which setting, what to do.
  // It goes to the error stream, never into a box: a box keeps exactly its
  // own text.
  virtual void ShowHint(const std::string& text) = 0;
  // A line for a script that reads the error stream (a run's summary in
  // its machine-readable form): where hints go, but no hint.
  virtual void WriteForScript(const std::string& line) { ShowHint(line); }
};

// Whether a line typed in answer to a question says No: it starts with n or
// N, or with the Cyrillic н or Н (UTF-8 d0 bd, d0 9d) for an operator whose
// keyboard is on the Russian layout.
inline bool IsNoAnswer(const std::string& answer) {
  if (!answer.empty() && (answer[0] == 'n' || answer[0] == 'N')) return true;
  return answer.size() >= 2 && static_cast<unsigned char>(answer[0]) == 0xD0 &&
         (static_cast<unsigned char>(answer[1]) == 0xBD ||
          static_cast<unsigned char>(answer[1]) == 0x9D);
}

// Whether a line typed in answer to a question says Yes: it starts with y
// or Y, or with the Cyrillic д or Д (UTF-8 d0 b4, d0 94, as in "да").
inline bool IsYesAnswer(const std::string& answer) {
  if (!answer.empty() && (answer[0] == 'y' || answer[0] == 'Y')) return true;
  return answer.size() >= 2 && static_cast<unsigned char>(answer[0]) == 0xD0 &&
         (static_cast<unsigned char>(answer[1]) == 0xB4 ||
          static_cast<unsigned char>(answer[1]) == 0x94);
}

}  // namespace codepregen
