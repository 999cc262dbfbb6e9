// Test helpers for the data module: temporary folders, real Firebird database
// files made with isql-fb (dialect 1, embedded engine), a settings folder that
// points at them, and a platform whose console and message boxes are recorded
// while files, locks and clocks are the real ones.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <set>
#include <sstream>
#include <stdexcept>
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
#include "tests/repository_scripts.h"
#include "tests/test_support.h"

namespace codepregen {
namespace dbtest {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

inline void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
    if (slash == std::string::npos) break;
  }
}

// Root may write into any folder, so a test of what a folder's permissions
// refuse runs its body as the unprivileged user "nobody". Called as root, this
// runs the current test again in a child process started through setpriv as
// nobody, from a copy of the test binary (the build folder may be closed to
// that user), checks that the child ran the test and passed it, and returns
// true: the caller returns at once. Called as any other user it returns false
// and the caller goes on with the test's body. That body must take nothing
// from the source or the build tree: both lie inside the clone, which may be
// closed to nobody (the repository's scripts are built into the binary).
inline bool RerunCurrentTestAsNobody() {
  if (geteuid() != 0) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) {
    ADD_FAILURE() << "the machine has no user nobody to run " << name << " as";
    return true;
  }
  const std::string uid = std::to_string(nobody->pw_uid);
  const std::string gid = std::to_string(nobody->pw_gid);
  TempDir copy;
  const std::string binary = copy.File("codepregen_tests");
  WriteFile(binary, ReadFile("/proc/self/exe"));
  chmod(binary.c_str(), 0755);
  // The named locks live beside the code list files, in the folders the
  // test makes as that user.
  test_support::ChildResult run =
      test_support::RunChild("/usr/bin/setpriv",
                             {"--reuid=" + uid, "--regid=" + gid, "--clear-groups", "--", binary,
                              "--gtest_filter=" + name},
                             "");
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos)
      << "the test did not run and pass as user " << uid << ":\n"
      << run.out << run.err;
  return true;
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
  test_support::ChildResult result =
      test_support::RunChild("/usr/bin/isql-fb", {"-q", "-b"}, script);
  if (result.exit_status != 0) {
    throw std::runtime_error("isql-fb failed (" + std::to_string(result.exit_status) +
                             "): " + result.out + result.err);
  }
}

// The repository's SQL script |name| (database/schema.sql, ...), from the
// test binary itself, so that it is there whichever user runs the test.
inline std::string RepositoryScript(const std::string& name) {
  for (const RepositoryScriptText& script : kRepositoryScripts) {
    if (name == script.name) return script.text;
  }
  throw std::runtime_error("no repository script " + name + " is built into the tests");
}

// Whether |content| is the schema the repository's script makes: then the
// test database is made with that script, as operators are told to.
inline bool HasDocumentedSchema(const DatabaseContent& content) {
  const DatabaseContent usual;
  return content.options_table && content.pins_table && content.length_function &&
         std::string(content.option_value_type) == usual.option_value_type &&
         std::string(content.pin_type) == usual.pin_type &&
         std::string(content.length_expression) == usual.length_expression && content.dialect == 1;
}

// The tables and the function of |content| where they differ from the
// documented schema: other column types, objects left out.
inline std::string CustomSchema(const DatabaseContent& content) {
  std::string script;
  if (content.options_table) {
    script += "CREATE TABLE DBOptions (OPTIONNAME VARCHAR(31) NOT NULL, STRVALUE " +
              std::string(content.option_value_type) + ");\n";
    if (content.gen_keys) {
      script += "INSERT INTO DBOptions VALUES ('GENKEYS', " + Quoted(content.gen_keys) + ");\n";
    }
    script += "INSERT INTO DBOptions VALUES ('OTHER', 'not a key list');\n";
  }
  if (content.pins_table) {
    script += "CREATE TABLE tbPins (PIN " + std::string(content.pin_type) +
              " NOT NULL, ISSUED INTEGER);\n";
  }
  if (content.length_function) {
    script +=
        "SET TERM ^ ;\nCREATE FUNCTION ufStrLength (S VARCHAR(255)) "
        "RETURNS INTEGER AS\nBEGIN\n  RETURN " +
        std::string(content.length_expression) + ";\nEND^\nSET TERM ; ^\n";
  }
  return script;
}

// Makes a dialect-1 database at |path| holding |content|; the file can be
// opened by any account (a test server runs under its own).
inline void CreateDatabase(const std::string& path, const DatabaseContent& content) {
  UsePrivateFirebirdLockFolder();
  std::string script = "SET SQL DIALECT " + std::to_string(content.dialect) +
                       ";\nCREATE DATABASE " + Quoted(path) + " USER 'SYSDBA' PAGE_SIZE 4096;\n";
  if (HasDocumentedSchema(content)) {
    script += RepositoryScript("schema.sql");
    if (content.gen_keys) {
      script += "INSERT INTO DBOptions VALUES ('GENKEYS', " + Quoted(content.gen_keys) + ");\n";
    }
    script += "INSERT INTO DBOptions VALUES ('OTHER', 'not a key list');\n";
  } else {
    script += CustomSchema(content);
  }
  script += "COMMIT;\n";
  for (const std::string& pin : content.pins) {
    script += "INSERT INTO tbPins (PIN) VALUES (" + Quoted(pin) + ");\n";
  }
  script += "COMMIT;\n";
  RunIsql(script);
  chmod(path.c_str(), 0666);
}

// Gives the database user |user| the rights of database/operator-grants.sql
// on the database at |path| (as SYSDBA, through the embedded engine).
inline void GrantOperatorRights(const std::string& path, const std::string& user) {
  std::string script = RepositoryScript("operator-grants.sql");
  const std::string placeholder = "CODEPREGEN_OPERATOR";
  for (size_t at = script.find(placeholder); at != std::string::npos;
       at = script.find(placeholder, at + user.size())) {
    script.replace(at, placeholder.size(), user);
  }
  UsePrivateFirebirdLockFolder();
  RunIsql("CONNECT " + Quoted(path) + " USER 'SYSDBA';\n" + script);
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

// A new key is made as the package ships it, readable by the group and
// written by its owner alone: a run as root takes no other.
inline void WriteSettingsKey(const std::string& registry, const std::string& text) {
  std::string file = SettingsKeyFile(registry);
  MakeFolders(file.substr(0, file.rfind('/')));
  const bool existed = access(file.c_str(), F_OK) == 0;
  WriteFile(file, text);
  if (!existed && chmod(file.c_str(), 0640) != 0) throw std::runtime_error("cannot chmod " + file);
}

// One test's world: a folder that holds the program's directory, a registry
// folder and the database, and a platform over them.
class DatabaseWorld {
 public:
  DatabaseWorld()
      : program_dir_(dir_.File("bin/")),
        registry_(dir_.File("registry")),
        process_(program_dir_),
        settings_(MakeFolderSettingsStore(registry_)) {
    UsePrivateFirebirdLockFolder();
    MakeFolders(dir_.File("bin"));
    // Console lines and message boxes in the order they happened; the
    // local-mode question is refused.
    console_.events = &events;
    boxes_.events = &events;
    boxes_.answer_yes = false;
    platform.console = &console_;
    platform.boxes = &boxes_;
    platform.clock = PosixClockInstance();
    platform.files = PosixFileSystemInstance();
    platform.locks = PosixNamedLocksInstance();
    platform.process = &process_;
    platform.entropy = PosixEntropyInstance();
    platform.settings = settings_.get();
    platform.stop = PosixStopSignalsInstance();
    platform.memory = PosixMemoryLimitsInstance();
    platform.budget = &budget_;
    platform.log = &log_;
  }

  std::string DatabaseFile() const { return dir_.File("pins.fdb"); }
  const std::string& ProgramDirectory() const { return program_dir_; }
  const std::string& Registry() const { return registry_; }
  // Without the trailing separator.
  std::string Folder() const { return dir_.path().substr(0, dir_.path().size() - 1); }

  // Makes the database and a settings key whose "GDB" names |gdb| (the
  // database file when empty).
  void Create(const DatabaseContent& content, const std::string& gdb = "") {
    CreateDatabase(DatabaseFile(), content);
    WriteSettingsKey(registry_,
                     "; written by the test\nGDB=" + (gdb.empty() ? DatabaseFile() : gdb) + "\n");
  }

  int Run(const std::vector<std::string>& args, DataModuleFactory factory = CreateDataModule) {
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
    std::string data = ReadFile(program_dir_ + "Codes" + std::to_string(code_len) + ".lst");
    std::vector<std::string> codes;
    size_t size = static_cast<size_t>(code_len) + 1;
    for (size_t at = 0; at + size <= data.size(); at += size) {
      codes.push_back(data.substr(at, static_cast<size_t>(code_len)));
    }
    return codes;
  }

  std::vector<std::string> events;
  Platform platform;
  test_support::FakeConsole& console() { return console_; }
  test_support::FakeMessageBoxes& boxes() { return boxes_; }
  test_support::FakeSystemLog& log() { return log_; }

 private:
  TempDir dir_;
  std::string program_dir_;
  std::string registry_;
  test_support::FakeConsole console_;
  test_support::FakeMessageBoxes boxes_;
  test_support::FakeProcess process_;
  test_support::FakeSystemLog log_;
  MemoryBudget budget_;  // the runs', apart from every other test's
  std::unique_ptr<SettingsStore> settings_;
};

// A login that answers without a terminal and remembers what it was asked:
// |user| (or the offered user name) and |password| given, or cancelled.
class ScriptedLogin final : public LoginPrompt {
 public:
  bool Ask(const std::string& caption, const std::string& database, std::string* user,
           std::string* password, LoginOrigin* origin) override {
    *origin = this->origin;
    asked_caption = caption;
    asked_database = database;
    asked_user = *user;
    if (!accept) return false;
    if (!this->user.empty()) *user = this->user;
    *password = this->password;
    return true;
  }
  bool accept = true;
  std::string user;  // empty: the offered one is kept
  std::string password = "scripted";
  LoginOrigin origin;  // how the login is said to have come about
  std::string asked_caption, asked_database, asked_user;
};

// A factory of data modules that log in through |login|, which must outlive
// the modules it makes.
inline DataModuleFactory WithScriptedLogin(ScriptedLogin* login) {
  return [login](const Platform& platform) {
    FirebirdModuleOptions options;
    options.login = login;
    return CreateFirebirdDataModule(platform, options);
  };
}

// Digit positions in which two digit texts of equal length differ.
inline int DifferingPositions(const std::string& a, const std::string& b) {
  int count = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] != b[i];
  return count;
}

}  // namespace dbtest
}  // namespace codepregen
