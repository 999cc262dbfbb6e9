// The real program as a child process against an embedded database: the run
// an operator sees, the login from the environment, on a terminal and
// without one, and the password never showing anywhere.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "tests/database_fixture.h"

namespace codepregen {
namespace {

using dbtest::DatabaseContent;
using dbtest::DatabaseWorld;
using dbtest::RandomPins;

// A copy of the program in the world's program directory, so that its code
// list file and "CodeGen" belong to this test alone.
std::string InstallProgram(const DatabaseWorld& world) {
  // The directory and the file name are joined without a separator, so ProgramDirectory() has to
  // end in a slash. The same joined directory is what the tests later expect as the CodeGen value.
  std::string target = world.ProgramDirectory() + "codepregen";
  dbtest::WriteFile(target, dbtest::ReadFile(CODEPREGEN_BINARY));
  // The copy is written as plain data, so it needs the execute bit set before a child process can
  // be started from it.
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
  } cases[] = {
      {"password from ISC_PASSWORD", {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", "Pw-7f3a91c2-env"}}},
      {"no variables, no terminal", {{"ISC_USER", ""}, {"ISC_PASSWORD", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseWorld world;
    DatabaseContent content;
    content.pins = RandomPins(5, 200, 21);
    world.Create(content);
    std::string program = InstallProgram(world);
    std::map<std::string, std::string> env = c.env;
    // Points the child at this world's settings folder, the same one that ReadCodeGen opens after
    // the run.
    env["CODEPREGEN_REGISTRY"] = world.Registry();
    testing::ChildResult run = testing::RunChild(program, {"5"}, "\n", env);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Database connected " + world.DatabaseFile() + "\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Gen keys = 1-5,7\n"), std::string::npos);
    EXPECT_NE(run.out.find("Existing 200 PINs loaded\n"), std::string::npos);
    EXPECT_NE(run.out.find("Stopped. \n"), std::string::npos);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadCodeGen(world), world.ProgramDirectory());
    // Exit code 0 alone would not show that codes were generated and saved, so the list itself has
    // to hold a good number of records.
    EXPECT_GT(world.CodeListRecords(5).size(), 1000u);
    // The search is for the beginning of the password, so output that shows it cut short fails the
    // test as well.
    EXPECT_EQ(run.out.find("Pw-7f3a91c2"), std::string::npos);
    EXPECT_EQ(run.err.find("Pw-7f3a91c2"), std::string::npos);
  }
}

// The program on a terminal of its own: what it wrote there, and its exit.
class TerminalSession {
 public:
  TerminalSession(const std::string& program, const std::vector<std::string>& args,
                  const std::string& registry) {
    // In the child, forkpty makes a new terminal the standard input, output and error; the parent
    // keeps the master side. If the fork fails, pid_ is -1 and started() returns false.
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      // Login variables inherited from the test's own environment could answer the login, and then
      // the prompts these tests wait for would not appear.
      unsetenv("ISC_USER");
      unsetenv("ISC_PASSWORD");
      setenv("CODEPREGEN_REGISTRY", registry.c_str(), 1);
      // execv wants pointers to mutable characters with a null pointer at the end. They borrow the
      // strings of program and args, which stay alive until the process image is replaced.
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached when execv fails. _exit leaves without running the exit handlers and flushing the
      // buffers that fork copied from the test process.
      _exit(127);
    }
  }
  // An exit_code_ below zero means that Finish has not collected the child, so it is killed and
  // waited for here and no process is left behind. After Finish the process number may belong to
  // something else, so it is not signalled.
  ~TerminalSession() {
    if (pid_ > 0 && exit_code_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0; }
  // Whether the terminal echoes what is typed now.
  bool Echoing() const {
    // Settings asked for on the master side are those of the child's terminal. A failed query
    // counts as not echoing.
    struct termios settings;
    return tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  }
  const std::string& transcript() const { return transcript_; }

  // Reads until |text| has appeared after |from|; false after 60 seconds or
  // when the terminal closes first.
  bool WaitFor(const std::string& text, size_t from = 0) {
    // One deadline covers the whole wait. Each ReadSome blocks for at most 200 ms in poll, so a
    // silent program cannot keep the loop from looking at the clock.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The whole transcript is searched again after each read, so a text that arrives split over
    // two reads is still found.
    while (transcript_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(200)) return false;
    }
    return true;
  }
  // A short write is a failure. ASSERT_EQ returns from Type alone, so the calling test goes on
  // after it.
  void Type(const std::string& keys) {
    ssize_t put = write(master_, keys.data(), keys.size());
    ASSERT_EQ(put, static_cast<ssize_t>(keys.size()));
  }
  // Reads the rest and waits for the exit code.
  int Finish() {
    // The output is drained before waitpid, because a child blocked on a full terminal buffer
    // would not get as far as exiting.
    while (ReadSome(200)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    // A death by signal n is given as 128 + n, as shells do: SIGINT, which is 2, becomes 130.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_code_;
  }

 private:
  // False once the other side has closed the terminal.
  bool ReadSome(int timeout_ms) {
    pollfd fd{master_, POLLIN, 0};
    int ready = poll(&fd, 1, timeout_ms);
    // Nothing arrived in time, but the terminal is still open, so the caller may try again.
    if (ready == 0) return true;
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    // On Linux a read from the master fails with an error once the child's side is closed, rather
    // than returning 0; both count as the end.
    if (got <= 0) return false;
    transcript_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int exit_code_ = -1;
  // Echoed keys come back through the master side too, so a password typed while echo is on would
  // end up in here.
  std::string transcript_;
};

TEST(DatabaseProgramTest, TerminalLoginAsksWithoutEchoingThePassword) {
  DatabaseWorld world;
  DatabaseContent content;
  content.pins = RandomPins(5, 100, 22);
  world.Create(content);
  std::string program = InstallProgram(world);
  TerminalSession session(program, {"5"}, world.Registry());
  ASSERT_TRUE(session.started());
  // Each answer is typed after its prompt has been seen. A password sent earlier could be echoed
  // before the program turns echo off.
  ASSERT_TRUE(session.WaitFor("User name [SYSDBA]: ")) << session.transcript();
  EXPECT_NE(session.transcript().find("Database Login"), std::string::npos);
  EXPECT_NE(session.transcript().find(world.DatabaseFile()), std::string::npos);
  session.Type("\n");  // keeps SYSDBA
  ASSERT_TRUE(session.WaitFor("Password: ")) << session.transcript();
  // Marks where the output after the password prompt begins, so the next wait looks at later text
  // alone.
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
    TerminalSession session(program, {"5"}, world.Registry());
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.WaitFor("User name [SYSDBA]: ")) << session.transcript();
    if (at_password) {
      session.Type("SYSDBA\n");
      ASSERT_TRUE(session.WaitFor("Password: ")) << session.transcript();
    }
    // The key means end of input only at the start of a line, so it is sent with nothing typed
    // before it.
    session.Type("\x04");  // end of input on a terminal
    EXPECT_EQ(session.Finish(), 2) << session.transcript();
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
  TerminalSession session(program, {"5"}, world.Registry());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("User name [SYSDBA]: ")) << session.transcript();
  session.Type("\n");
  ASSERT_TRUE(session.WaitFor("Password: ")) << session.transcript();
  // The prompt has already been seen here, so echo has to be off before the prompt is written, not
  // just before the program reads.
  EXPECT_FALSE(session.Echoing()) << "the password is typed unseen";
  session.Type("\x03");  // the interrupt key
  EXPECT_EQ(session.Finish(), 128 + SIGINT) << session.transcript();
  // The master side is still open after the child has gone, so the settings it left behind can
  // still be read.
  EXPECT_TRUE(session.Echoing());
}

}  // namespace
}  // namespace codepregen
