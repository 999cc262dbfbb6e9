// The one set of fakes of the platform services, and helpers for tests that
// use real files and real processes; shared by the tests, the benchmarks
// and the fuzz targets.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/data_module.h"
#include "database/database_trouble.h"
#include "generation/code_value.h"
#include "platform/memory_budget.h"
#include "platform/platform.h"

namespace codepregen::test_support {

// Records every line; answers ReadLine from a script, then end of input.
// With |events| set, lines also go there, in order with the message boxes.
class FakeConsole : public Console {
 public:
  void WriteLine(const std::string& line) override {
    if (events) events->push_back(line);
    lines.push_back(line);
  }
  bool ReadLine(std::string* line) override {
    ++reads;
    if (input.empty()) return false;
    *line = input.front();
    input.pop_front();
    return true;
  }
  void SetTitle(const std::string& title) override { titles.push_back(title); }
  bool HasLine(const std::string& line) const;
  // Index of the first line starting with |prefix|, or -1.
  int FindPrefix(const std::string& prefix) const;

  std::vector<std::string> lines;
  std::vector<std::string> titles;
  std::deque<std::string> input;
  int reads = 0;
  std::vector<std::string>* events = nullptr;
};

// Records every box and hint and answers the question with |answer_yes|.
// With |events| set, they also go there as "[box] text", "[ask] text" and
// "[hint] text".
class FakeMessageBoxes : public MessageBoxes {
 public:
  void ShowError(const std::string& caption, const std::string& text) override {
    if (events) events->push_back("[box] " + text);
    errors.push_back({caption, text});
  }
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    if (events) events->push_back("[ask] " + text);
    questions.push_back({caption, text});
    return answer_yes;
  }
  void ShowHint(const std::string& text) override {
    if (events) events->push_back("[hint] " + text);
    hints.push_back(text);
  }
  void WriteForScript(const std::string& line) override {
    if (events) events->push_back("[script] " + line);
    script_lines.push_back(line);
  }
  // Whether a hint holds |part|.
  bool HasHint(const std::string& part) const;
  struct Box {
    std::string caption;
    std::string text;
  };
  std::vector<Box> errors;
  std::vector<Box> questions;
  std::vector<std::string> hints;
  std::vector<std::string> script_lines;
  bool answer_yes = true;
  std::vector<std::string>* events = nullptr;
};

// A tick count that moves only when told to, or by |step| on every read.
class FakeClock : public Clock {
 public:
  uint32_t TickCount() override {
    uint32_t now = tick;
    tick += step;
    if (on_tick) on_tick();
    return now;
  }
  CalendarTime LocalNow() override { return local; }
  CalendarTime UtcNow() override { return utc; }

  uint32_t tick = 0;
  uint32_t step = 0;
  std::function<void()> on_tick;
  CalendarTime local;
  CalendarTime utc;
};

class FakeProcess : public Process {
 public:
  explicit FakeProcess(std::string directory) : directory_(std::move(directory)) {}
  bool LowerThreadPriority() override { return priority_ok; }
  std::string ProgramPath() override { return directory_ + "codepregen"; }
  std::string ProgramDirectory() override { return directory_; }
  // The same text, but for the separator at the end.
  bool IsProgramDirectory(const std::string& folder) override {
    const auto bare = [](std::string path) {
      while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
      return path;
    };
    return !folder.empty() && bare(folder) == bare(directory_);
  }
  std::string UserName() override { return user_name; }
  bool priority_ok = true;
  std::string user_name = "operator1";

 private:
  std::string directory_;
};

// What a run asked of a FakeDataModule, and when it let the module go.
struct DataModuleLog {
  int neighbour_len = 0;      // the length LoadNeighbourPins was asked for
  int lines_at_release = -1;  // console lines written before the release
};

// A data module without a database behind it. Unreadable (the default), it
// fails every read as when the server is down; readable, it hands out |pins|,
// |keys| and the neighbour PINs. With |log| and |console| set, the log
// records what the run asked and when it released the module.
class FakeDataModule : public TDM {
 public:
  ~FakeDataModule() override;
  std::string DatabasePath() const override { return path; }
  uint32_t LoadExistingCodes(int code_len, CodeTable* table, std::string* keys) override;
  void LoadNeighbourPins(std::vector<std::string>* shorter, std::vector<std::string>* longer,
                         int code_len) override;
  bool RecordedProgramDirectory(std::string* folder, std::string* key_location) const override {
    if (recorded_directory.empty()) return false;
    *folder = recorded_directory;
    *key_location = "/etc/codepregen/registry/HKEY_LOCAL_MACHINE/Software/KALDOR/KaldorAdmin";
    return true;
  }

  bool readable = false;
  // How an unreadable module fails: the kind of the failure, and whether the
  // connection step showed its cause already.
  DatabaseTrouble trouble = DatabaseTrouble::kUnreadable;
  bool trouble_shown = false;
  // "CodeGen" as the settings key held it; empty: none.
  std::string recorded_directory;
  std::string path = "db.example:/data/pins.fdb";
  std::vector<CodeValue> pins;
  std::string keys;
  std::vector<std::string> shorter_pins;
  std::vector<std::string> longer_pins;
  DataModuleLog* log = nullptr;
  const FakeConsole* console = nullptr;
};
// A factory of unreadable FakeDataModules.
std::unique_ptr<TDM> Unreadable(const Platform&);

// Stop requests made by the test. Each change of mode is logged with the
// console line written last before it (when a console is given), so a test
// can tell where in the run it happened.
class FakeStopSignals : public StopSignals {
 public:
  void EndAtOnce(int status) override {
    Log(status == 0 ? "at once" : "at once with " + std::to_string(status));
  }
  void Defer() override {
    Log("defer");
    if (request_on_defer != 0) request = request_on_defer;
  }
  const std::atomic<int>& Request() const override { return request; }
  int RequestCount() const override { return (request.load() != 0) + further_requests.load(); }

  std::atomic<int> request{0};
  std::atomic<int> further_requests{0};  // after the one in |request|
  int request_on_defer = 0;              // a request that arrives as the loop starts
  const FakeConsole* console = nullptr;
  std::vector<std::string> modes;

 private:
  void Log(const std::string& mode) {
    modes.push_back(console && !console->lines.empty() ? mode + " after " + console->lines.back()
                                                       : mode);
  }
};

// Keeps every line a run records in the system log.
class FakeSystemLog : public SystemLog {
 public:
  void Record(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// The system's headroom and the operator's variable as the test sets them.
class FakeMemoryLimits : public MemoryLimits {
 public:
  uint64_t SystemHeadroom() override { return headroom; }
  bool OperatorLimit(std::string* text) override {
    if (!has_operator_limit) return false;
    *text = operator_limit;
    return true;
  }

  uint64_t headroom = UINT64_MAX;
  bool has_operator_limit = false;
  std::string operator_limit;
};

// A fresh folder under the system's temporary folder, removed with its
// contents at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // With a trailing separator.
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// The real system services with the console, boxes, clock and process
// replaced by the given fakes (any of them may be null to keep the real one),
// and the system log by one that keeps its lines to itself.
Platform MixedPlatform(Console* console, MessageBoxes* boxes, Clock* clock, Process* process);

// The file's bytes; a file that cannot be read throws, naming it, so that a
// test never goes on with nothing in place of what it meant to read.
std::string ReadFile(const std::string& path);
// Replaces the file's bytes; a new file gets mode 0660.
void WriteFile(const std::string& path, const std::string& bytes);

struct ChildResult {
  int exit_status = -1;  // -1 when killed (by a signal, or for taking too long)
  int signal = 0;        // the signal that ended it (POSIX)
  std::string out;
  std::string err;
};

#ifdef _WIN32
// Whether a child shares the test's console or has none at all, as when a
// scheduled task runs the program.
enum class ChildConsole { kShared, kNone };

// A child the test talks with while it runs, its standard streams on pipes.
class RunningChild {
 public:
  // Starts |program| with |args| in |directory| (empty: the test's own).
  RunningChild(const std::string& program, const std::vector<std::string>& args,
               const std::string& directory = std::string(),
               ChildConsole console = ChildConsole::kShared);
  ~RunningChild();  // Kills the child if it still runs.
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  void Write(const std::string& bytes);
  void CloseInput();
  // Reads standard output up to and including the next line break; the
  // result keeps the line break. Empty at the end of the output.
  std::string ReadOutputLine();
  // Waits for the end (at most |timeout_ms|), collecting the rest of both
  // streams into result(). Returns false on timeout, after killing the child.
  bool Finish(int timeout_ms = 60000);
  const ChildResult& result() const { return result_; }

 private:
  struct Pipes;
  std::unique_ptr<Pipes> pipes_;
  ChildResult result_;
};
#else
// A child process started with pipes on its standard streams.
struct SpawnedChild {
  int pid = -1;
  int in = -1;   // write end of its standard input
  int out = -1;  // read end of its standard output
  int err = -1;  // read end of its standard error
};

// Starts |program| with |args|, with |env| added to (or, for an empty value,
// removed from) the environment, in a session of its own without a
// controlling terminal. Ignores SIGPIPE in the caller, so that
// writing to a child that has gone is an error, not a signal.
SpawnedChild SpawnChild(const std::string& program, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env);
#endif

// Runs |program| with |args|, feeding |input| on its standard input, with
// |env| added to (or, for an empty value, removed from) the environment.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::map<std::string, std::string>& env = {});

// Copies the built program into |dir| so it writes its code list files there.
std::string InstallProgram(const TempDir& dir);

// A status line read back by the layout the progress report writes it in.
struct StatusFields {
  uint32_t count = 0;
  double err100 = 0;
  double err1000 = 0;
};
// False, |fields| untouched, for a line that is not a status line.
bool ReadStatusLine(const std::string& line, StatusFields* fields);
// The status lines among |lines|, in order.
std::vector<std::string> StatusLinesOf(const std::vector<std::string>& lines);
// The count in the last status line among |lines| (the codes in the run's
// table at its last report), or -1 when there is none.
long LastStatusCount(const std::vector<std::string>& lines);

// What is wrong with the records of a code list file: "" when every record
// is |code_len| decimal digits and a zero byte, with no bytes after the last.
std::string RecordProblem(const std::string& bytes, int code_len);
// The code values of the whole records of a code list file, in file order.
std::vector<CodeValue> RecordCodes(const std::string& bytes, int code_len);

// Codes closer than two digits to another of |codes|: a code written twice,
// or one made without knowing the other. Two codes are that close exactly
// when they agree once one digit position is masked in both, so the codes
// are compared per position with that position masked. Returns how many
// codes met another one that way (0 when all keep their distance).
long CloseCodes(const std::vector<CodeValue>& codes, int code_len);

// Splits program output into lines.
std::vector<std::string> Lines(const std::string& text);

}  // namespace codepregen::test_support
