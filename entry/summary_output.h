// Where a summary goes: the console lines an operator reads, or, with
// "/json", one JSON object on standard output for a script, the operator's
// lines then on standard error so that standard output holds that line alone.
#pragma once

#include <string>

#include "platform/console.h"
#include "platform/message_boxes.h"
#include "platform/platform.h"

namespace codepregen {

// The operator's lines as one more hint each: the error stream.
class ErrorStreamConsole final : public Console {
 public:
  ErrorStreamConsole(Console* console, MessageBoxes* boxes) : console_(console), boxes_(boxes) {}
  void WriteLine(const std::string& line) override { boxes_->ShowHint(line); }
  bool ReadLine(std::string* line) override { return console_->ReadLine(line); }
  void SetTitle(const std::string& title) override { console_->SetTitle(title); }

 private:
  Console* console_;
  MessageBoxes* boxes_;
};

// |platform| with its console moved to the error stream when |json|.
class SummaryOutput {
 public:
  SummaryOutput(const Platform& platform, bool json)
      : json_(json), stdout_(platform.console), errors_(platform.console, platform.boxes) {}
  // Where the operator's lines go.
  Console* Lines() { return json_ ? static_cast<Console*>(&errors_) : stdout_; }
  // The JSON line, only with "/json".
  void Summary(const std::string& json) {
    if (json_) stdout_->WriteLine(json);
  }

 private:
  bool json_;
  Console* stdout_;
  ErrorStreamConsole errors_;
};

}  // namespace codepregen
