// The event log of Windows, under the source "codepregen". The source is
// not registered with a message file: the event viewer shows the line
// itself beside a note that the description is missing, which costs the
// administrator nothing and the setup program no registry work.
#include "platform/services_win32.h"
#include "platform/wide_text_win32.h"

namespace codepregen {
namespace {

constexpr DWORD kRunEvent = 1;

class Win32EventLog final : public SystemLog {
 public:
  void Record(const std::string& line) override {
    HANDLE source = RegisterEventSourceW(nullptr, L"codepregen");
    if (source == nullptr) return;
    const std::wstring text = Utf8ToWide(line);
    const wchar_t* strings[] = {text.c_str()};
    ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, kRunEvent, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
  }
};

}  // namespace

SystemLog* Win32SystemLogInstance() {
  static Win32EventLog instance;
  return &instance;
}

}  // namespace codepregen
