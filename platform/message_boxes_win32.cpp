// Message boxes on Windows. A run without an interactive desktop (a service,
// a scheduled task, a test runner) cannot show one: MessageBoxW then fails at
// once, and the box goes to the console streams instead, as on a system
// without a desktop: the text to the error stream and, for a question, the
// answer from a line of standard input.
#include "platform/services_win32.h"
#include "platform/wide_text_win32.h"

namespace codepregen {
namespace {

class Win32MessageBoxes final : public MessageBoxes {
 public:
  void ShowError(const std::string& caption, const std::string& text) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  void ShowHint(const std::string& text) override;
};

void WriteToErrorStream(const std::string& text) {
  WriteToStandardHandle(GetStdHandle(STD_ERROR_HANDLE), text);
}

std::string Prefixed(const std::string& caption, const std::string& text) {
  return caption.empty() ? text : caption + ": " + text;
}

}  // namespace

void Win32MessageBoxes::ShowError(const std::string& caption, const std::string& text) {
  // A null caption makes the system use its own default caption for errors.
  const std::wstring wide_caption = Utf8ToWide(caption);
  const int answer =
      MessageBoxW(nullptr, Utf8ToWide(text).c_str(),
                  caption.empty() ? nullptr : wide_caption.c_str(), MB_OK | MB_ICONERROR);
  if (answer != IDOK) WriteToErrorStream(Prefixed(caption, text) + "\r\n");
}

bool Win32MessageBoxes::AskYesNo(const std::string& caption, const std::string& text) {
  const int answer =
      MessageBoxW(nullptr, Utf8ToWide(text).c_str(), Utf8ToWide(caption).c_str(), MB_YESNO);
  if (answer == IDYES || answer == IDNO) return answer == IDYES;

  // Whoever types at the console is asked to agree; a script that feeds
  // the answer keeps the default it was written for.
  const bool typed = StandardInputIsConsole();
  WriteToErrorStream(Prefixed(caption, text) + (typed ? " [y/N] " : " [Y/n] "));
  std::string line;
  const bool answered = ReadStandardInputLine(&line);
  // An answer from a pipe or a file is not echoed, nor is the end of input:
  // the prompt's line is ended here, or the next message would start on it.
  if (!answered || !TypedInputEndsErrorLine()) WriteToErrorStream("\r\n");
  if (typed) return answered && IsYesAnswer(line);
  // Nobody to answer (no input, or its end) is not a No.
  return !answered || !IsNoAnswer(line);
}

void Win32MessageBoxes::ShowHint(const std::string& text) {
  // Beside a box, not in it: the box keeps its own text, and a console
  // program has its console for the rest.
  WriteToErrorStream(text + "\r\n");
}

MessageBoxes* Win32MessageBoxesInstance() {
  static Win32MessageBoxes instance;
  return &instance;
}

}  // namespace codepregen
