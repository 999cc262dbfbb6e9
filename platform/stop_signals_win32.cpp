// Stop requests on Windows come from the console: Ctrl+C, Ctrl+Break and the
// console window being closed. The system calls the handler on a thread of
// its own.
#include "platform/wide_text_win32.h"  // windows.h first

#include "platform/services_win32.h"

namespace codepregen {
namespace {

std::atomic<int> g_request{0};
std::atomic<bool> g_deferred{false};
std::atomic<int> g_request_count{0};
std::atomic<int> g_end_status{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int status;
  switch (event) {
    case CTRL_C_EVENT:
      status = kExitInterrupt;
      break;
    case CTRL_BREAK_EVENT:
      status = kExitTerminate;
      break;
    case CTRL_CLOSE_EVENT:
      status = kExitHangUp;
      break;
    default:
      return FALSE;
  }
  if (!g_deferred.load()) {
    if (g_end_status.load() != 0) status = g_end_status.load();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  }
  int none = 0;
  g_request.compare_exchange_strong(none, status);
  g_request_count.fetch_add(1);
  if (event == CTRL_CLOSE_EVENT) {
    // The system ends the process as soon as this handler returns (or after
    // its own time limit of some seconds): wait here, so that the run's last
    // append finishes and the process ends through its own exit.
    Sleep(INFINITE);
  }
  return TRUE;
}

class Win32StopSignals final : public StopSignals {
 public:
  void EndAtOnce(int status) override {
    g_end_status.store(status);
    g_deferred.store(false);
    Install();
  }
  void Defer() override {
    g_deferred.store(true);
    Install();
  }
  const std::atomic<int>& Request() const override { return g_request; }
  int RequestCount() const override { return g_request_count.load(); }

 private:
  void Install() {
    if (installed_) return;
    installed_ = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != FALSE;
  }

  bool installed_ = false;
};

}  // namespace

StopSignals* Win32StopSignalsInstance() {
  static Win32StopSignals instance;
  return &instance;
}

}  // namespace codepregen
