#include <signal.h>
#include <unistd.h>

#include "platform/posix_services.h"
#include "platform/stop_signals.h"

namespace codepregen {
namespace {

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read and written from a signal handler");

std::atomic<int> g_request{0};
std::atomic<bool> g_deferred{false};
std::atomic<int> g_request_count{0};
std::atomic<int> g_end_status{0};

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnStopSignal(int signal_number) {
  const int status = 128 + signal_number;
  if (!g_deferred.load()) _exit(g_end_status.load() != 0 ? g_end_status.load() : status);
  int none = 0;
  g_request.compare_exchange_strong(none, status);
  g_request_count.fetch_add(1);
}

class PosixStopSignals final : public StopSignals {
 public:
  void EndAtOnce(int status) override {
    g_end_status.store(status);
    g_deferred.store(false);
    Install();
    // A request noted while deferred still counts: the caller reads it.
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
    installed_ = true;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    // Interrupted system calls go on: the file's writes and the wait for the
    // lock must not fail because the operator pressed Ctrl+C.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal_number : kStopSignals) sigaddset(&action.sa_mask, signal_number);
    // Ctrl+C reaches every process of the terminal's foreground group, so a
    // tee or pager reading our output may be gone before the last report
    // writes its status line: that write must fail quietly rather than kill
    // the run before its append.
    signal(SIGPIPE, SIG_IGN);
    for (int signal_number : kStopSignals) {
      struct sigaction old;
      if (sigaction(signal_number, nullptr, &old) != 0) continue;
      // A signal ignored at start stays ignored: a generator started with
      // nohup, or in the background of a script, is not meant to stop on it.
      if (old.sa_handler == SIG_IGN) continue;
      sigaction(signal_number, &action, nullptr);
    }
  }

  bool installed_ = false;
};

}  // namespace

StopSignals* PosixStopSignalsInstance() {
  static PosixStopSignals signals;
  return &signals;
}

}  // namespace codepregen
