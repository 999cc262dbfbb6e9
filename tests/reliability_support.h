// Helpers of the reliability tests: generator processes that run while the
// test watches, kills or blocks them, and checks of a code list file's
// records.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "generation/code_value.h"
#include "tests/test_support.h"

namespace codepregen::test_support {

// The environment of a run that finds no database: an empty folder for the
// settings key and no login from the environment, whatever the machine has.
// So every run ends at "No Data Base" or goes into local mode. |more| is
// added.
inline std::map<std::string, std::string> LocalOnly(const TempDir& dir,
                                                    std::map<std::string, std::string> more = {}) {
  more["CODEPREGEN_REGISTRY"] = dir.path();
  more["ISC_USER"] = "";
  more["ISC_PASSWORD"] = "";
  return more;
}

// A program running in the background with its standard input held open
// (so it waits at the end for Enter until told otherwise) and its output
// collected as it comes.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {}) {
    test_support::SpawnedChild child = test_support::SpawnChild(program, args, env);
    pid_ = child.pid;
    in_ = child.in;
    out_ = child.out;
    err_ = child.err;
  }
  ~BackgroundProcess() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    CloseInput();
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Answers the local-mode question and the final wait with Enter.
  void Type(const std::string& text) {
    if (in_ >= 0 && write(in_, text.data(), text.size()) < 0) CloseInput();
  }
  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // Stops reading its output, as a pager or tee that has ended would.
  void CloseOutput() {
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
    out_ = err_ = -1;
  }

  // Collects output for up to |wait_ms| (0: only what is there now).
  void Pump(int wait_ms) {
    pollfd fds[2];
    int n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
    if (n == 0) {
      if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
      return;
    }
    if (poll(fds, static_cast<nfds_t>(n), wait_ms) <= 0) return;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      char buffer[65536];
      ssize_t r = read(fds[i].fd, buffer, sizeof(buffer));
      bool is_out = fds[i].fd == out_;
      if (r <= 0) {
        close(fds[i].fd);
        (is_out ? out_ : err_) = -1;
      } else {
        (is_out ? out : err).append(buffer, static_cast<size_t>(r));
      }
    }
  }
  // Collects output until |text| shows on standard output; false on timeout
  // or when the output ends without it.
  bool WaitForOutput(const std::string& text, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.find(text) == std::string::npos) {
      if (out_ < 0 && err_ < 0) return false;
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump(20);
    }
    return true;
  }
  bool Running() {
    if (finished_) return false;
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) Finish(status);
    return !finished_;
  }
  void Kill(int sig) { kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  // Processor seconds the process has had so far (user and system), from
  // /proc; what a busy machine does not stretch, unlike the wall clock.
  double CpuSeconds() const {
    std::ifstream stat_file("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The fields after the command name, which may hold blanks, in brackets.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) user = std::stoull(field);
      if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // Collects output until the process has had |seconds| more processor time,
  // or has ended.
  void PumpForCpu(double seconds) {
    const double until = CpuSeconds() + seconds;
    while (Running() && CpuSeconds() < until) Pump(5);
  }
  // Waits for the end, collecting all output. Returns the exit status, or
  // -1 when a signal ended the process (see signal_).
  int Wait() {
    while (out_ >= 0 || err_ >= 0) Pump(100);
    if (!finished_) {
      int status;
      while (waitpid(pid_, &status, 0) < 0) {
      }
      Finish(status);
    }
    return exit_status;
  }
  // Like Wait, but kills the process when it has not ended within
  // |timeout_ms| and then returns -2.
  int WaitAtMost(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        Kill(SIGKILL);
        Wait();
        return -2;
      }
      Pump(20);
    }
    return Wait();
  }

  std::string out;
  std::string err;
  int exit_status = -1;
  int signal_ = 0;

 private:
  void Finish(int status) {
    finished_ = true;
    if (WIFEXITED(status)) exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool finished_ = false;
};

// The count in the last status line of a run's output, or -1.
inline long LastStatusCount(const std::string& output) { return LastStatusCount(Lines(output)); }

// The number in "Existing codes N. Starting generation...", or -1.
inline long ExistingCount(const std::string& output) {
  const std::string prefix = "Existing codes ";
  size_t at = output.find(prefix);
  if (at == std::string::npos) return -1;
  return std::stol(output.substr(at + prefix.size()));
}

// How many records a completed local-mode run appended: the codes it
// accepted, all of which its last report wrote.
inline long AppendedByRun(const std::string& output) {
  return LastStatusCount(output) - ExistingCount(output);
}

// The file's bytes, or nothing when there is no file yet (a run killed
// before it made one); any other failure to read it throws, as ReadFile.
inline std::string ReadFileIfMade(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return "";
  return ReadFile(path);
}

inline uint64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

inline std::string InstallFaultyProgram(const TempDir& dir) {
  std::string target = dir.File("codepregen");
  std::string source = CODEPREGEN_FAULTY_BINARY;
  std::string bytes = ReadFile(source);
  WriteFile(target, bytes);
  chmod(target.c_str(), 0755);
  return target;
}

}  // namespace codepregen::test_support
