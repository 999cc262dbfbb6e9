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
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "generation/code_value.h"
#include "tests/test_support.h"

namespace codepregen::testing {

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
    testing::SpawnedChild child = testing::SpawnChild(program, args, env);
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

// The count in the last status line of a run's output (the codes in its
// table at its last report), or -1 when it wrote none.
inline long LastStatusCount(const std::string& output) {
  long count = -1;
  for (const std::string& line : Lines(output)) {
    // "DD.MM.YY HH:NN:SS" then the count in 9 characters.
    if (line.size() >= 37 && line[2] == '.' && line[5] == '.' && line[8] == ' ') {
      count = std::stol(line.substr(17, 9));
    }
  }
  return count;
}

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

// What is wrong with the records of a code list file: "" when every record
// is |code_len| digits and a zero byte, with no bytes after the last one.
inline std::string RecordProblem(const std::string& bytes, int code_len) {
  const size_t size = static_cast<size_t>(code_len) + 1;
  if (bytes.size() % size != 0) {
    return "size " + std::to_string(bytes.size()) + " is not whole records";
  }
  for (size_t at = 0; at < bytes.size(); at += size) {
    for (size_t i = 0; i < static_cast<size_t>(code_len); ++i) {
      if (bytes[at + i] < '0' || bytes[at + i] > '9') {
        return "record " + std::to_string(at / size) + " has a non-digit";
      }
    }
    if (bytes[at + static_cast<size_t>(code_len)] != '\0') {
      return "record " + std::to_string(at / size) + " lacks its zero byte";
    }
  }
  return "";
}

// The code values of the whole records of a file.
inline std::vector<CodeValue> RecordCodes(const std::string& bytes, int code_len) {
  const size_t size = static_cast<size_t>(code_len) + 1;
  std::vector<CodeValue> codes;
  for (size_t at = 0; at + size <= bytes.size(); at += size) {
    codes.push_back(CodeFromText(std::string_view(bytes.data() + at, code_len)));
  }
  return codes;
}

// Pairs of records closer than two digits: a record written twice, or one
// made without knowing the other. Counts at most |limit| of them.
inline long ClosePairs(const std::vector<CodeValue>& codes, int code_len, long limit = 10) {
  long pairs = 0;
  for (size_t i = 0; i < codes.size() && pairs < limit; ++i) {
    for (size_t j = i + 1; j < codes.size(); ++j) {
      if (DifferingDigits(codes[i], codes[j], code_len, 2) < 2 && ++pairs >= limit) break;
    }
  }
  return pairs;
}

// The same test for files too large to compare every pair: two codes are
// closer than two digits exactly when they agree once one digit position is
// masked in both, so each code is looked up once per position. Returns how
// many codes met an earlier one that way (a repeated code counts once per
// position).
inline long CloseCodes(const std::vector<CodeValue>& codes, int code_len) {
  long found = 0;
  for (int digit = 0; digit < code_len; ++digit) {
    const CodeValue mask = CodeValue{0xF} << (4 * digit);
    std::unordered_set<CodeValue> seen;
    seen.reserve(codes.size());
    for (CodeValue code : codes) {
      if (!seen.insert(code | mask).second) ++found;
    }
  }
  return found;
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

}  // namespace codepregen::testing
