// Modal messages to the operator: an error with an OK button, and a Yes/No
// question. A console program without a desktop shows them on its error
// stream.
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
};

}  // namespace codepregen
