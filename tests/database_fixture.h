// Test helpers for the data module: temporary folders, real Firebird database
// files made with isql-fb (dialect 1, embedded engine), a settings folder that
// points at them, and a platform whose console and message boxes are recorded
// while files, locks and clocks are the real ones.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/firebird_data_module.h"
#include "entry/program.h"
#include "generation/code_value.h"
#include "generation/random_source.h"
#include "platform/failure.h"
#include "platform/platform.h"
#include "platform/posix_services.h"
#include "platform/settings_folder.h"

namespace codepregen {
namespace dbtest {

inline void RemoveTree(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") RemoveTree(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/codepregen-db-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
    // A Firebird server running under its own account must reach the files.
    chmod(path_.c_str(), 0755);
  }
  ~TempDir() { RemoveTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
    if (slash == std::string::npos) break;
  }
}

struct ChildResult {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs |argv| with |input| on its standard input and the given extra
// environment entries ("NAME=value"; "NAME=" alone removes NAME). Waits for
// it to end. The child has no controlling terminal.
inline ChildResult RunChild(const std::vector<std::string>& argv,
                            const std::string& input,
                            const std::vector<std::string>& env = {},
                            const std::string& workdir = "") {
  TempDir io;
  std::string in_path = io / "in", out_path = io / "out", err_path = io / "err";
  WriteFile(in_path, input);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: a login is never asked there
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string& entry : env) {
      size_t equals = entry.find('=');
      std::string name = entry.substr(0, equals);
      if (equals + 1 == entry.size()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), entry.substr(equals + 1).c_str(), 1);
      }
    }
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  ChildResult result;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

// The embedded engine keeps its lock files in one folder per machine; the
// default one may belong to another account, so every test process uses a
// folder of its own. In-process runs log in from the environment, so that a
// test started from a terminal does not stop at a login prompt.
inline void UsePrivateFirebirdLockFolder() {
  static std::once_flag once;
  std::call_once(once, [] {
    static TempDir lock_folder;
    setenv("FIREBIRD_LOCK", lock_folder.path().c_str(), 1);
    if (!getenv("ISC_USER") && !getenv("ISC_PASSWORD")) setenv("ISC_USER", "SYSDBA", 1);
  });
}

// What goes into a test database.
struct DatabaseContent {
  bool options_table = true;
  const char* gen_keys = "1-5,7";  // null: no GENKEYS row
  bool pins_table = true;
  bool length_function = true;
  std::vector<std::string> pins;
  // Column types and the length function's expression, for systems whose
  // schema differs from the usual one.
  const char* option_value_type = "VARCHAR(255)";
  const char* pin_type = "VARCHAR(20)";
  const char* length_expression = "CHAR_LENGTH(S)";
  // The program's own databases are dialect 1; BIGINT needs dialect 3.
  int dialect = 1;
};

inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

inline void RunIsql(const std::string& script) {
  ChildResult result = RunChild({"/usr/bin/isql-fb", "-q", "-b"}, script);
  if (result.exit_code != 0) {
    throw std::runtime_error("isql-fb failed (" + std::to_string(result.exit_code) +
                             "): " + result.out + result.err);
  }
}

// Makes a dialect-1 database at |path| holding |content|; the file can be
// opened by any account (a test server runs under its own).
inline void CreateDatabase(const std::string& path, const DatabaseContent& content) {
  UsePrivateFirebirdLockFolder();
  std::string script = "SET SQL DIALECT " + std::to_string(content.dialect) +
                       ";\nCREATE DATABASE " + Quoted(path) +
                       " USER 'SYSDBA' PAGE_SIZE 4096;\n";
  if (content.options_table) {
    script += "CREATE TABLE DBOptions (OPTIONNAME VARCHAR(31) NOT NULL, STRVALUE " +
              std::string(content.option_value_type) + ");\n";
    if (content.gen_keys) {
      script += "INSERT INTO DBOptions VALUES ('GENKEYS', " +
                Quoted(content.gen_keys) + ");\n";
    }
    script += "INSERT INTO DBOptions VALUES ('OTHER', 'not a key list');\n";
  }
  if (content.pins_table) {
    script += "CREATE TABLE tbPins (PIN " + std::string(content.pin_type) +
              " NOT NULL, ISSUED INTEGER);\n";
  }
  if (content.length_function) {
    script += "SET TERM ^ ;\nCREATE FUNCTION ufStrLength (S VARCHAR(255)) "
              "RETURNS INTEGER AS\nBEGIN\n  RETURN " +
              std::string(content.length_expression) + ";\nEND^\nSET TERM ; ^\n";
  }
  script += "COMMIT;\n";
  for (size_t i = 0; i < content.pins.size(); ++i) {
    script += "INSERT INTO tbPins VALUES (" + Quoted(content.pins[i]) + ", " +
              std::to_string(i) + ");\n";
  }
  script += "COMMIT;\n";
  RunIsql(script);
  chmod(path.c_str(), 0666);
}

// |count| distinct random digit strings of |length| digits from a fixed seed.
inline std::vector<std::string> RandomPins(int length, size_t count, uint32_t seed) {
  std::set<std::string> seen;
  std::vector<std::string> pins;
  uint64_t state = seed * 2654435761u + 1;
  while (pins.size() < count) {
    std::string pin;
    for (int i = 0; i < length; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      pin += static_cast<char>('0' + (state >> 33) % 10);
    }
    if (seen.insert(pin).second) pins.push_back(pin);
  }
  return pins;
}

// The settings key file under a registry folder.
inline std::string SettingsKeyFile(const std::string& registry) {
  return registry + "/HKEY_LOCAL_MACHINE/Software/KALDOR/KaldorAdmin";
}

inline void WriteSettingsKey(const std::string& registry, const std::string& text) {
  std::string file = SettingsKeyFile(registry);
  MakeFolders(file.substr(0, file.rfind('/')));
  WriteFile(file, text);
}

// Console lines and message boxes in the order they happened.
class RecordingConsole final : public Console {
 public:
  explicit RecordingConsole(std::vector<std::string>* events) : events_(events) {}
  void WriteLine(const std::string& line) override {
    events_->push_back(line);
    lines.push_back(line);
  }
  bool ReadLine(std::string*) override { return false; }
  void SetTitle(const std::string& title) override { titles.push_back(title); }
  std::vector<std::string> lines;
  std::vector<std::string> titles;

 private:
  std::vector<std::string>* events_;
};

class RecordingBoxes final : public MessageBoxes {
 public:
  explicit RecordingBoxes(std::vector<std::string>* events) : events_(events) {}
  void ShowError(const std::string& caption, const std::string& text) override {
    events_->push_back("[box] " + text);
    errors.push_back({caption, text});
  }
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    events_->push_back("[ask] " + text);
    questions.push_back({caption, text});
    return answer;
  }
  bool answer = false;
  std::vector<std::pair<std::string, std::string>> errors;
  std::vector<std::pair<std::string, std::string>> questions;

 private:
  std::vector<std::string>* events_;
};

class FolderProcess final : public Process {
 public:
  explicit FolderProcess(std::string directory) : directory_(std::move(directory)) {}
  bool LowerThreadPriority() override { return true; }
  std::string ProgramPath() override { return directory_ + "codepregen"; }
  std::string ProgramDirectory() override { return directory_; }

 private:
  std::string directory_;
};

// One test's world: a folder that holds the program's directory, a registry
// folder and the database, and a platform over them.
class DatabaseWorld {
 public:
  DatabaseWorld()
      : program_dir_(dir_.path() + "/bin/"),
        registry_(dir_ / "registry"),
        console_(&events),
        boxes_(&events),
        process_(program_dir_),
        settings_(MakeFolderSettingsStore(registry_)) {
    UsePrivateFirebirdLockFolder();
    MakeFolders(dir_ / "bin");
    platform.console = &console_;
    platform.boxes = &boxes_;
    platform.clock = PosixClockInstance();
    platform.files = PosixFileSystemInstance();
    platform.locks = PosixNamedLocksInstance();
    platform.process = &process_;
    platform.entropy = PosixEntropyInstance();
    platform.settings = settings_.get();
  }

  std::string DatabaseFile() const { return dir_ / "pins.fdb"; }
  const std::string& ProgramDirectory() const { return program_dir_; }
  const std::string& Registry() const { return registry_; }
  std::string Folder() const { return dir_.path(); }

  // Makes the database and a settings key whose "GDB" names |gdb| (the
  // database file when empty).
  void Create(const DatabaseContent& content, const std::string& gdb = "") {
    CreateDatabase(DatabaseFile(), content);
    WriteSettingsKey(registry_, "; written by the test\nGDB=" +
                                    (gdb.empty() ? DatabaseFile() : gdb) + "\n");
  }

  int Run(const std::vector<std::string>& args,
          DataModuleFactory factory = CreateDataModule) {
    ReproducibleRandom random(platform.clock, 12345);
    return RunProgram(args, platform, factory, random);
  }

  bool HasLine(const std::string& line) const {
    for (const std::string& seen : console_.lines) {
      if (seen == line) return true;
    }
    return false;
  }
  bool HasLineStartingWith(const std::string& prefix) const {
    for (const std::string& seen : console_.lines) {
      if (seen.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }
  // Position of |event| in the recorded order, or -1.
  int EventIndex(const std::string& event) const {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i] == event) return static_cast<int>(i);
    }
    return -1;
  }

  // The records of the code list file of |code_len|.
  std::vector<std::string> CodeListRecords(int code_len) const {
    std::string data =
        ReadFile(program_dir_ + "Codes" + std::to_string(code_len) + ".lst");
    std::vector<std::string> codes;
    size_t size = static_cast<size_t>(code_len) + 1;
    for (size_t at = 0; at + size <= data.size(); at += size) {
      codes.push_back(data.substr(at, static_cast<size_t>(code_len)));
    }
    return codes;
  }

  std::vector<std::string> events;
  Platform platform;
  RecordingConsole& console() { return console_; }
  RecordingBoxes& boxes() { return boxes_; }

 private:
  TempDir dir_;
  std::string program_dir_;
  std::string registry_;
  RecordingConsole console_;
  RecordingBoxes boxes_;
  FolderProcess process_;
  std::unique_ptr<SettingsStore> settings_;
};

// Digit positions in which two digit texts of equal length differ.
inline int DifferingPositions(const std::string& a, const std::string& b) {
  int count = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] != b[i];
  return count;
}

}  // namespace dbtest
}  // namespace codepregen
