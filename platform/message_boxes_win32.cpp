// Message boxes on Windows. A run without an interactive desktop (a service,
// a scheduled task, a test runner) cannot show one: MessageBoxW then fails at
// once, and the text goes to the error stream so that it is not lost.
#include "platform/services_win32.h"
#include "platform/wide_text_win32.h"

namespace codepregen {
namespace {

class Win32MessageBoxes final : public MessageBoxes {
 public:
  void ShowError(const std::string& caption, const std::string& text) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;
};

void WriteToErrorStream(const std::string& caption, const std::string& text) {
  const std::string line = caption.empty() ? text : caption + ": " + text;
  WriteToStandardHandle(GetStdHandle(STD_ERROR_HANDLE), line + "\r\n");
}

}  // namespace

void Win32MessageBoxes::ShowError(const std::string& caption,
                                  const std::string& text) {
  // A null caption makes the system use its own default caption for errors.
  const std::wstring wide_caption = Utf8ToWide(caption);
  const int answer = MessageBoxW(
      nullptr, Utf8ToWide(text).c_str(),
      caption.empty() ? nullptr : wide_caption.c_str(), MB_OK | MB_ICONERROR);
  if (answer != IDOK) WriteToErrorStream(caption, text);
}

bool Win32MessageBoxes::AskYesNo(const std::string& caption,
                                 const std::string& text) {
  const int answer = MessageBoxW(nullptr, Utf8ToWide(text).c_str(),
                                 Utf8ToWide(caption).c_str(), MB_YESNO);
  if (answer != IDYES && answer != IDNO) {
    // Nobody can answer; only an explicit No declines.
    WriteToErrorStream(caption, text);
    return true;
  }
  return answer != IDNO;
}

MessageBoxes* Win32MessageBoxesInstance() {
  static Win32MessageBoxes instance;
  return &instance;
}

}  // namespace codepregen
