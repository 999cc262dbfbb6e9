// The real program as a child process against an embedded database: the run
// an operator sees, the login from the environment, on a terminal and
// without one, and the password never showing anywhere.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "tests/database_fixture.h"
#include "tests/terminal.h"

namespace codepregen {
namespace {

using dbtest::DatabaseContent;
using dbtest::DatabaseWorld;
using dbtest::RandomPins;

// A copy of the program in the world's program directory, so that its code
// list file and "CodeGen" belong to this test alone.
std::string InstallProgram(const DatabaseWorld& world) {
  std::string target = world.ProgramDirectory() + "codepregen";
  dbtest::WriteFile(target, dbtest::ReadFile(CODEPREGEN_BINARY));
  chmod(target.c_str(), 0755);
  return target;
}

std::string ReadCodeGen(const DatabaseWorld& world) {
  auto key = MakeFolderSettingsStore(world.Registry())->OpenMachineKey(kSettingsKeyPath);
  std::string value;
  if (!key || !key->ReadString("CodeGen", &value)) return "<none>";
  return value;
}

TEST(DatabaseProgramTest, RunWithoutTerminalConnectsAndNeverShowsThePassword) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string err;  // the error stream before the end line
  } cases[] = {
      {"password from ISC_PASSWORD",
       {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", "Pw-7f3a91c2-env"}},
       ""},
      // The embedded engine takes the login it has; the run says in one
      // line that it asked nobody.
      {"no variables, no terminal",
       {{"ISC_USER", ""}, {"ISC_PASSWORD", ""}},
       "Нет терминала, чтобы спросить вход в базу данных: вход как \"SYSDBA\" без пароля; без "
       "терминала вход задают ISC_USER с ISC_PASSWORD или с CODEPREGEN_PASSWORD_FILE.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseWorld world;
    DatabaseContent content;
    content.pins = RandomPins(5, 200, 21);
    world.Create(content);
    std::string program = InstallProgram(world);
    std::map<std::string, std::string> env = c.env;
    env["CODEPREGEN_REGISTRY"] = world.Registry();
    test_support::ChildResult run = test_support::RunChild(program, {"5"}, "\n", env);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Database connected " + world.DatabaseFile() + "\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Gen keys = 1-5,7\n"), std::string::npos);
    EXPECT_NE(run.out.find("Existing 200 PINs loaded\n"), std::string::npos);
    EXPECT_NE(run.out.find("Stopped. \n"), std::string::npos);
    // The hints, then the run's end line for a script.
    const size_t end_line = run.err.rfind("{\"length\":5,");
    ASSERT_NE(end_line, std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(0, end_line), c.err);
    EXPECT_EQ(std::count(run.err.begin() + end_line, run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ReadCodeGen(world), world.ProgramDirectory());
    EXPECT_GT(world.CodeListRecords(5).size(), 1000u);
    EXPECT_EQ(run.out.find("Pw-7f3a91c2"), std::string::npos);
    EXPECT_EQ(run.err.find("Pw-7f3a91c2"), std::string::npos);
  }
}

// The environment of a run on a terminal that finds the world's database and
// no login: the program asks for one there.
std::map<std::string, std::string> NoLogin(const DatabaseWorld& world) {
  return {{"ISC_USER", ""},
          {"ISC_PASSWORD", ""},
          {"CODEPREGEN_PASSWORD_FILE", ""},
          {"CODEPREGEN_REGISTRY", world.Registry()}};
}

// With the password in a file and no ISC_USER, the terminal asks the user
// name only.
TEST(DatabaseProgramTest, APasswordFileLeavesOnlyTheUserNameToTheTerminal) {
  DatabaseWorld world;
  DatabaseContent content;
  content.pins = RandomPins(5, 100, 23);
  world.Create(content);
  std::string program = InstallProgram(world);
  const std::string password_file = world.Folder() + "/password";
  dbtest::WriteFile(password_file, "File-4d2b-Secret\n");
  ASSERT_EQ(chmod(password_file.c_str(), 0600), 0);
  std::map<std::string, std::string> env = NoLogin(world);
  env["CODEPREGEN_PASSWORD_FILE"] = password_file;
  test_support::Terminal session(program, {"5"}, env);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("User name [SYSDBA]: ")) << session.transcript();
  session.Type("\n");
  ASSERT_TRUE(session.WaitFor("Stopped. ")) << session.transcript();
  session.Type("\n");
  EXPECT_EQ(session.Finish(), 0) << session.transcript();
  EXPECT_EQ(session.transcript().find("Password: "), std::string::npos) << session.transcript();
  EXPECT_EQ(session.transcript().find("File-4d2b"), std::string::npos) << session.transcript();
  EXPECT_NE(session.transcript().find("Database connected " + world.DatabaseFile()),
            std::string::npos);
}

TEST(DatabaseProgramTest, TerminalLoginAsksWithoutEchoingThePassword) {
  DatabaseWorld world;
  DatabaseContent content;
  content.pins = RandomPins(5, 100, 22);
  world.Create(content);
  std::string program = InstallProgram(world);
  test_support::Terminal session(program, {"5"}, NoLogin(world));
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("User name [SYSDBA]: ")) << session.transcript();
  EXPECT_NE(session.transcript().find("Database Login"), std::string::npos);
  EXPECT_NE(session.transcript().find(world.DatabaseFile()), std::string::npos);
  session.Type("\n");  // keeps SYSDBA
  ASSERT_TRUE(session.WaitFor("Password: ")) << session.transcript();
  size_t after_prompt = session.transcript().size();
  session.Type("Typed-9c1e-Secret\n");
  ASSERT_TRUE(session.WaitFor("Stopped. ", after_prompt)) << session.transcript();
  session.Type("\n");
  EXPECT_EQ(session.Finish(), 0) << session.transcript();
  EXPECT_NE(session.transcript().find("Database connected " + world.DatabaseFile()),
            std::string::npos);
  EXPECT_EQ(session.transcript().find("Typed-9c1e"), std::string::npos) << session.transcript();
  EXPECT_EQ(ReadCodeGen(world), world.ProgramDirectory());
}

TEST(DatabaseProgramTest, EndOfInputAtTheLoginCancelsTheConnection) {
  for (bool at_password : {false, true}) {
    SCOPED_TRACE(at_password ? "at the password" : "at the user name");
    DatabaseWorld world;
    world.Create(DatabaseContent());
    std::string program = InstallProgram(world);
    test_support::Terminal session(program, {"5"}, NoLogin(world));
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.WaitFor("User name [SYSDBA]: ")) << session.transcript();
    if (at_password) {
      session.Type("SYSDBA\n");
      ASSERT_TRUE(session.WaitFor("Password: ")) << session.transcript();
    }
    session.Type("\x04");  // end of input on a terminal
    // A cancelled login ends as a refused one.
    EXPECT_EQ(session.Finish(), kExitLoginRefused) << session.transcript();
    EXPECT_NE(session.transcript().find("Вход в базу данных отменён."), std::string::npos)
        << session.transcript();
    EXPECT_NE(session.transcript().find("No Data Base"), std::string::npos);
    EXPECT_EQ(session.transcript().find("Database connected"), std::string::npos);
    EXPECT_EQ(ReadCodeGen(world), "<none>");
  }
}

TEST(DatabaseProgramTest, InterruptAtThePasswordLeavesTheTerminalEchoing) {
  DatabaseWorld world;
  world.Create(DatabaseContent());
  std::string program = InstallProgram(world);
  test_support::Terminal session(program, {"5"}, NoLogin(world));
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("User name [SYSDBA]: ")) << session.transcript();
  session.Type("\n");
  ASSERT_TRUE(session.WaitFor("Password: ")) << session.transcript();
  EXPECT_FALSE(session.Echoing()) << "the password is typed unseen";
  session.Type("\x03");  // the interrupt key
  EXPECT_EQ(session.Finish(), 128 + SIGINT) << session.transcript();
  EXPECT_TRUE(session.Echoing());
}

// Anyone who can write to the database or the settings key chooses these
// bytes; on the operator's terminal they would retitle and clear it.
TEST(DatabaseProgramTest, TextFromTheDatabaseAndTheSettingsKeyIsShownWithControlsEscaped) {
  const std::string sequence = "\x1b]0;TITLE-FROM-DB\x07\x1b[2J";
  const std::string shown = "\\x1b]0;TITLE-FROM-DB\\x07\\x1b[2J";
  struct Case {
    const char* name;
    std::string gen_keys;
    bool database_renamed;  // the database file's name carries the sequence
    bool database_missing;  // GDB names a file that is not there
    int exit_status;
    std::vector<std::string> expected;  // in standard output and error together
  } cases[] = {
      {"a key list with the sequence",
       "1," + sequence,
       false,
       false,
       1,
       // The dash in the sequence makes the item a range: its first bound
       // is quoted.
       {"Gen keys = 1," + shown + "\n", "'\\x1b]0;TITLE' is not a valid integer value"}},
      {"a database path with the sequence",
       "1-5,7",
       true,
       false,
       0,
       {"Database connected ", "pins" + shown + ".fdb\n", "Stopped. "}},
      {"a missing database path with the sequence",
       "1-5,7",
       true,
       true,
       2,
       {"pins" + shown + ".fdb", "No Data Base"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseWorld world;
    DatabaseContent content;
    content.gen_keys = c.gen_keys.c_str();
    world.Create(content);
    if (c.database_renamed) {
      const std::string renamed = world.Folder() + "/pins" + sequence + ".fdb";
      if (!c.database_missing) {
        ASSERT_EQ(rename(world.DatabaseFile().c_str(), renamed.c_str()), 0);
      }
      dbtest::WriteSettingsKey(world.Registry(), "GDB=" + renamed + "\n");
    }
    std::string program = InstallProgram(world);
    test_support::ChildResult run = test_support::RunChild(
        program, {"5"}, "\n", {{"CODEPREGEN_REGISTRY", world.Registry()}, {"ISC_USER", "SYSDBA"}});
    const std::string all = run.out + run.err;
    EXPECT_EQ(run.exit_status, c.exit_status) << all;
    for (const std::string& text : c.expected) {
      EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
    }
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
    EXPECT_EQ(all.find('\x07'), std::string::npos) << all;
  }
}

// The length's range is checked after the database phase, so any int
// reaches the read of the neighbour PINs; none may overflow there (the
// sanitizer build ends the program on a signed overflow).
TEST(DatabaseProgramTest, LengthsAtTheEndsOfIntReadTheirNeighboursAndAreThenRefused) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // in this order
  } cases[] = {
      {{"2147483647", "/max"},
       {"Existing 0 PINs loaded of length 2147483646",
        "Existing 0 PINs loaded of length 2147483648", "Data Base closed"}},
      {{"-2147483648", "/max"},
       {"Existing 0 PINs loaded of length -2147483649",
        "Existing 0 PINs loaded of length -2147483647", "Data Base closed"}},
      {{"2147483647", "/verify", "/max"},
       {"Existing 0 PINs loaded of length 2147483648", "Data Base closed"}},
  };
  DatabaseWorld world;
  world.Create(DatabaseContent());
  std::string program = InstallProgram(world);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    test_support::ChildResult run = test_support::RunChild(
        program, c.args, "", {{"CODEPREGEN_REGISTRY", world.Registry()}, {"ISC_USER", "SYSDBA"}});
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    size_t at = 0;
    for (const std::string& line : c.lines) {
      at = run.out.find(line + "\n", at);
      EXPECT_NE(at, std::string::npos) << line << "\n" << run.out;
    }
    EXPECT_NE(run.err.find("Длина код должна быть от 5 до 14"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace codepregen
