#include "entry/program.h"

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <new>
#include <sstream>
#include <thread>
#include <unordered_set>

#include "generation/code_value.h"
#include "generation/keyed_digit_sets.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"
#include "tests/file_system_wrapper.h"
#include "tests/platform_fixture.h"
#include "tests/reliability_support.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::FakeClock;
using test_support::FakeConsole;
using test_support::FakeMessageBoxes;
using test_support::FakeProcess;
using test_support::TempDir;

std::unique_ptr<TDM> NoClientLibrary(const Platform&) {
  throw Failure("libfbclient.so.2: cannot open shared object file");
}

class ProgramTest : public test_support::FakePlatformTest {
 protected:
  int Run(std::vector<std::string> args, DataModuleFactory factory = test_support::Unreadable) {
    ReproducibleRandom random(&clock_);
    return RunProgram(args, platform_, factory, random);
  }
};

TEST_F(ProgramTest, MissingOrNonNumericLengthShowsOnlyTheMessageBox) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "Укажите длину генерируемых кодов в командной строке"},
      {{"abc"}, "'abc' is not a valid integer value"},
      {{" 1099511627776 "}, "'1099511627776' is not a valid integer value"},
      {{"6x", "/local", "1"}, "'6x' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    console_.lines.clear();
    boxes_.errors.clear();
    EXPECT_EQ(Run(c.args), kExitFailure);
    EXPECT_TRUE(console_.lines.empty());
    ASSERT_EQ(boxes_.errors.size(), 1u);
    EXPECT_EQ(boxes_.errors[0].caption, "");
    EXPECT_EQ(boxes_.errors[0].text, c.message);
  }
}

TEST_F(ProgramTest, UnreadableDatabaseWithoutLocalModeEndsSilently) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"6"}, {"6", "/local"}, {"6", "/max", "1"}, {"6", "x", "1"}}) {
    console_.lines.clear();
    EXPECT_EQ(Run(args), kExitNoDatabase);
    EXPECT_EQ(console_.lines,
              (std::vector<std::string>{"Len = 6", "Priority set successfuly", "No Data Base"}));
    EXPECT_TRUE(boxes_.questions.empty());
    EXPECT_TRUE(boxes_.errors.empty());
    EXPECT_EQ(console_.reads, 0);
  }
}

TEST_F(ProgramTest, LocalModeAsksAndANoEndsSilently) {
  boxes_.answer_yes = false;
  EXPECT_EQ(Run({"6", "/LOCAL", "1"}), kExitNoDatabase);
  ASSERT_EQ(boxes_.questions.size(), 1u);
  EXPECT_EQ(boxes_.questions[0].caption, "БД не доступна");
  EXPECT_EQ(boxes_.questions[0].text, "Начать генерацию с чистого листа?");
  EXPECT_EQ(console_.lines.back(), "No Data Base");
  EXPECT_EQ(console_.reads, 0);
}

TEST_F(ProgramTest, LocalModeGeneratesWithTheKeyListFromTheCommandLine) {
  console_.input.push_back("");
  EXPECT_EQ(Run({" 8 ", "/Local", "3,9-10"}), kExitStopped);
  EXPECT_EQ(console_.lines[0], "Len = 8");
  ASSERT_EQ(console_.titles.size(), 1u);
  EXPECT_EQ(console_.titles[0], "Code generation of len 8 on database db.example:/data/pins.fdb");
  EXPECT_TRUE(console_.HasLine("Data Base closed"));
  EXPECT_TRUE(console_.HasLine("Opening pregenerated codes file " + dir_.File("Codes8.lst")));
  EXPECT_TRUE(console_.HasLine("Existing codes 1. Starting generation..."));
  EXPECT_EQ(console_.lines.back(), "Stopped. ");
  EXPECT_EQ(console_.reads, 1);
  EXPECT_GT(test_support::ReadFile(dir_.File("Codes8.lst")).size(), 9u * 1000);
}

// A module that reads more issued PINs than the memory ceiling leaves room
// for, growing its table as the real one does.
class ManyPinsModule : public TDM {
 public:
  std::string DatabasePath() const override { return "/data/pins.fdb"; }
  uint32_t LoadExistingCodes(int, CodeTable* table, std::string* keys) override {
    table->SetCapacity(65536);
    for (CodeValue pin = 0x100000; pin < 0x100000 + 300000; ++pin) {
      if (table->CodeCount() == table->Capacity()) table->SetCapacity(table->Capacity() * 2);
      table->Append(pin);
    }
    *keys = "1";
    return table->CodeCount();
  }
  void LoadNeighbourPins(std::vector<std::string>*, std::vector<std::string>*, int) override {}
};

// A module whose PIN load fails for want of memory part-way, as the system
// refusing an allocation makes it.
class RefusedMemoryModule : public TDM {
 public:
  std::string DatabasePath() const override { return "/data/pins.fdb"; }
  uint32_t LoadExistingCodes(int, CodeTable* table, std::string* keys) override {
    table->SetCapacity(65536);
    table->Append(0x1234567);
    *keys = "1";
    throw std::bad_alloc();
  }
  void LoadNeighbourPins(std::vector<std::string>*, std::vector<std::string>*, int) override {}
};

// Memory that runs out while the database is read is no database that
// cannot be read: no "No Data Base", no local-mode question (Yes would
// generate without the issued PINs), and the status of a run out of memory,
// in both run modes.
TEST_F(ProgramTest, MemoryRefusedWhileReadingTheDatabaseEndsTheRunAsTheCeilingDoes) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"7", "/local", "1"}, {"7", "/verify"}}) {
    SCOPED_TRACE(args[1]);
    console_.lines.clear();
    boxes_.errors.clear();
    EXPECT_EQ(Run(args,
                  [](const Platform&) -> std::unique_ptr<TDM> {
                    return std::make_unique<RefusedMemoryModule>();
                  }),
              kExitMemoryLimit);
    EXPECT_FALSE(console_.HasLine("No Data Base"));
    EXPECT_TRUE(boxes_.questions.empty());
    ASSERT_EQ(boxes_.errors.size(), 1u);
    EXPECT_EQ(boxes_.errors[0].text, "Не хватает памяти: система отказала в выделении памяти");
    EXPECT_EQ(console_.FindPrefix("Opening pregenerated codes file"), -1);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("Codes7.lst")));
  }
}

// The ceiling comes from the operator's variable and the system, is set
// before the database is read, and binds the issued PINs too: too many of
// them for it is a failure, not a database that cannot be read.
TEST_F(ProgramTest, TheMemoryCeilingIsSetBeforeTheDatabaseAndBindsTheIssuedPins) {
  test_support::FakeMemoryLimits limits;
  limits.has_operator_limit = true;
  limits.operator_limit = "1M";
  platform_.memory = &limits;
  EXPECT_EQ(Run({"7", "/local", "1"},
                [](const Platform&) -> std::unique_ptr<TDM> {
                  return std::make_unique<ManyPinsModule>();
                }),
            kExitMemoryLimit);
  EXPECT_EQ(budget_.Ceiling(), uint64_t{1} << 20);
  EXPECT_FALSE(console_.HasLine("No Data Base"));
  EXPECT_TRUE(boxes_.questions.empty());
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].text.rfind("Не хватает памяти: занято ", 0), 0u)
      << boxes_.errors[0].text;
  EXPECT_NE(boxes_.errors[0].text.find(", можно использовать 1 МБ"), std::string::npos)
      << boxes_.errors[0].text;
  // The table that did not fit is given back with the run.
  EXPECT_EQ(budget_.Held(), 0u);

  // A bad value ends the run before the database is opened.
  limits.operator_limit = "lots";
  boxes_.errors.clear();
  console_.lines.clear();
  bool module_made = false;
  EXPECT_EQ(Run({"7", "/local", "1"},
                [&](const Platform& p) {
                  module_made = true;
                  return test_support::Unreadable(p);
                }),
            kExitFailure);
  EXPECT_FALSE(module_made);
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_NE(boxes_.errors[0].text.find("CODEPREGEN_MEMORY_LIMIT: \"lots\""), std::string::npos);
}

TEST_F(ProgramTest, AStopRequestEndsTheRunWithItsExitStatusAndNoWaitForEnter) {
  for (int request : {kExitHangUp, kExitInterrupt, kExitTerminate}) {
    SCOPED_TRACE(request);
    test_support::FakeStopSignals stop;
    stop.request_on_defer = request;
    platform_.stop = &stop;
    console_.lines.clear();
    console_.reads = 0;
    console_.input = {""};
    EXPECT_EQ(Run({"7", "/local", "1"}), request);
    EXPECT_EQ(console_.lines.back(), "Stopped. ");
    EXPECT_EQ(console_.reads, 0);
    EXPECT_TRUE(boxes_.errors.empty());
  }
}

// Accepted codes lost with the run outweigh how it ended: neither a
// saturated run nor one the operator stopped may look like a success.
class ProgramOnAFullDiskTest : public ProgramTest {
 protected:
  ProgramOnAFullDiskTest() {
    full_.room = 0;
    platform_.files = &full_;
  }
  test_support::SmallDisk full_{platform_.files};
};

TEST_F(ProgramOnAFullDiskTest, CodesThatCouldNotBeSavedEndTheRunWithTheirOwnStatus) {
  for (int request : {0, int{kExitInterrupt}}) {
    SCOPED_TRACE(request);
    test_support::FakeStopSignals stop;
    stop.request_on_defer = request;
    platform_.stop = &stop;
    console_.lines.clear();
    console_.input = {""};
    EXPECT_EQ(Run({"5", "/local", "1"}), kExitUnsaved);
    ASSERT_GE(console_.lines.size(), 2u);
    EXPECT_EQ(console_.lines.back(), "Stopped. ");
    EXPECT_EQ(
        console_.lines[console_.lines.size() - 2].rfind("Не удалось сохранить принятые коды (", 0),
        0u)
        << console_.lines[console_.lines.size() - 2];
  }
}

TEST_F(ProgramTest, FailuresAfterTheDatabasePhaseReachTheMessageBox) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"4", "/local", "1"}, "Длина код должна быть от 5 до 14"},
      {{"15", "/local", "1"}, "Длина код должна быть от 5 до 14"},
      {{"6", "/local", "1,,2"}, "'' is not a valid integer value"},
      {{"9", "/local", "5-1"}, "Список ключей генерации не содержит ни одного ключа"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    console_.lines.clear();
    boxes_.errors.clear();
    EXPECT_EQ(Run(c.args), kExitFailure);
    ASSERT_EQ(boxes_.errors.size(), 1u);
    EXPECT_EQ(boxes_.errors[0].text, c.message);
    EXPECT_EQ(console_.lines.back(), "Data Base closed");
    EXPECT_EQ(console_.reads, 0) << "no wait for Enter after a failure";
  }
}

TEST_F(ProgramTest, ModuleThatCannotBeCreatedGoesStraightToTheMessageBox) {
  EXPECT_EQ(Run({"6", "/local", "1"}, NoClientLibrary), kExitFailure);
  EXPECT_EQ(console_.lines, (std::vector<std::string>{"Len = 6", "Priority set successfuly"}));
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].text, "libfbclient.so.2: cannot open shared object file");
}

TEST_F(ProgramTest, RefusedPriorityWritesNoPriorityLine) {
  process_.priority_ok = false;
  Run({"6"});
  EXPECT_EQ(console_.lines, (std::vector<std::string>{"Len = 6", "No Data Base"}));
}

TEST_F(ProgramTest, ReadableDatabaseGivesPinsWithoutSentinelAndMaxReadsTheNeighbours) {
  test_support::DataModuleLog log;
  // Two PINs, a key list and one PIN on each side.
  DataModuleFactory readable = [&](const Platform&) {
    auto dm = std::make_unique<test_support::FakeDataModule>();
    dm->readable = true;
    dm->path = "/data/pins.fdb";
    dm->pins = {0x123456, 0x654321};
    dm->keys = "2";
    dm->shorter_pins = {"12345"};
    dm->longer_pins = {"7654321"};
    dm->log = &log;
    dm->console = &console_;
    return dm;
  };
  console_.input.push_back("");
  EXPECT_EQ(Run({"6", "/MAX"}, readable), kExitStopped);
  EXPECT_EQ(log.neighbour_len, 6);
  EXPECT_TRUE(console_.HasLine("Existing codes 2. Starting generation..."));
  EXPECT_EQ(console_.FindPrefix("No Data Base"), -1);
  // The module is gone before "Data Base closed", and that line comes
  // before the code list file is opened.
  const int closed = console_.FindPrefix("Data Base closed");
  EXPECT_EQ(log.lines_at_release, closed);
  EXPECT_EQ(console_.FindPrefix("Opening pregenerated codes file"), closed + 1);

  // "/local" with a readable database is an ordinary run on the same file,
  // without the neighbours.
  log = test_support::DataModuleLog();
  console_.lines.clear();
  console_.input.push_back("");
  EXPECT_EQ(Run({"6", "/local", "99"}, readable), kExitStopped);
  EXPECT_EQ(log.neighbour_len, 0);
  EXPECT_EQ(log.lines_at_release, console_.FindPrefix("Data Base closed"));
  EXPECT_TRUE(boxes_.questions.empty());
  EXPECT_TRUE(console_.HasLine("Opening pregenerated codes file " + dir_.File("Codes6.lst")));
}

// A check's room estimate covers the key list in force: the database's, or
// without the database the one given with "/keys:", refused before the
// login when it does not parse.
TEST_F(ProgramTest, TheRoomOfACheckCoversTheKeyListInForce) {
  // Two records of key 5 (digits 2 to 8 from its sets).
  const std::string file = dir_.File("Codes8.lst");
  test_support::WriteFile(file, std::string("16152540\0", 9) + std::string("25252540\0", 9));
  int modules = 0;
  const auto database = [&](bool readable) -> DataModuleFactory {
    return [&, readable](const Platform&) {
      ++modules;
      auto dm = std::make_unique<test_support::FakeDataModule>();
      dm->readable = readable;
      dm->keys = "5";
      return dm;
    };
  };
  const std::string room = "Free candidates: ";
  Run({"8", "/verify", "/keys:5,6"}, database(false));
  int line = console_.FindPrefix(room);
  ASSERT_GE(line, 0);
  const std::string without = console_.lines[size_t(line)];
  EXPECT_NE(without.find("of 40000 drawn under the key list of /keys; "), std::string::npos)
      << without;
  EXPECT_NE(without.find("; per key: 5: "), std::string::npos) << without;
  EXPECT_NE(without.find(", 6: "), std::string::npos) << without;
  EXPECT_NE(without.find("; issued PINs not counted"), std::string::npos) << without;

  console_.lines.clear();
  boxes_.hints.clear();
  Run({"8", "/verify", "/keys:5,6"}, database(true));
  line = console_.FindPrefix(room);
  ASSERT_GE(line, 0);
  const std::string with = console_.lines[size_t(line)];
  EXPECT_NE(with.find("of 20000 drawn under the key list; "), std::string::npos) << with;
  EXPECT_EQ(with.find(", 6: "), std::string::npos) << with;
  EXPECT_EQ(with.find("issued PINs not counted"), std::string::npos) << with;
  EXPECT_TRUE(boxes_.HasHint("Список ключей /keys: не использован")) << boxes_.hints.size();

  console_.lines.clear();
  boxes_.errors.clear();
  modules = 0;
  EXPECT_EQ(Run({"8", "/verify", "/keys:5,x"}, database(false)), kExitFailure);
  EXPECT_EQ(modules, 0) << "refused before the login";
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].text, "'x' is not a valid integer value");
  EXPECT_EQ(console_.FindPrefix("Opening"), -1);
}

TEST_F(ProgramTest, HelpAndVersion) {
  for (const char* flag : {"--help", "-h", "/?"}) {
    console_.lines.clear();
    EXPECT_EQ(Run({flag}), kExitStopped);
    ASSERT_EQ(console_.lines.size(), 1u);
    EXPECT_EQ(console_.lines[0].rfind("Usage: codepregen LEN", 0), 0u);
  }
  console_.lines.clear();
  EXPECT_EQ(Run({"--version"}), kExitStopped);
  ASSERT_EQ(console_.lines.size(), 2u);
  EXPECT_EQ(console_.lines[0].rfind("codepregen ", 0), 0u);
  EXPECT_EQ(console_.lines[1], std::string("keyed digit sets ") + kKeyedDigitSetsFingerprint);
}

// --- The real program in a folder of its own -------------------------------

std::map<std::string, std::string> NoDatabaseEnv(const TempDir& dir) {
  // An empty registry folder: the settings key is missing.
  return {{"CODEPREGEN_REGISTRY", dir.path()}, {"ISC_USER", ""}, {"ISC_PASSWORD", ""}};
}

// Checks the file holds whole records, pairwise two digits apart and away
// from the sentinel; returns the number of records.
size_t CheckCodeFile(const std::string& path, int len) {
  const std::string bytes = test_support::ReadFile(path);
  EXPECT_EQ(test_support::RecordProblem(bytes, len), "");
  std::vector<CodeValue> codes = test_support::RecordCodes(bytes, len);
  const size_t records = codes.size();
  codes.push_back(0);
  EXPECT_EQ(test_support::CloseCodes(codes, len), 0);
  return records;
}

uint32_t ExistingCodes(const std::string& out) {
  for (const std::string& line : test_support::Lines(out)) {
    if (line.rfind("Existing codes ", 0) == 0)
      return static_cast<uint32_t>(std::stoul(line.substr(15)));
  }
  return 0;
}

// The count of the last status line: other lines (a wait for the other
// process's lock, codes left out near its codes) may come after it.
uint32_t LastCount(const std::string& out) {
  const long count = test_support::LastStatusCount(test_support::Lines(out));
  EXPECT_GE(count, 0) << out;
  return count < 0 ? 0 : static_cast<uint32_t>(count);
}

TEST(ProgramProcessTest, LocalRunSaturatesAndASecondRunKeepsAwayFromItsCodes) {
  TempDir dir;
  std::string program = test_support::InstallProgram(dir);
  test_support::ChildResult first =
      test_support::RunChild(program, {"6", "/local", "1"}, "\n\n", NoDatabaseEnv(dir));
  ASSERT_EQ(first.exit_status, 0) << first.err;
  std::vector<std::string> lines = test_support::Lines(first.out);
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "Len = 6");
  EXPECT_NE(first.out.find("\nNo Data Base\nData Base closed\nOpening pregenerated codes file " +
                           dir.File("Codes6.lst") +
                           "\nBuffer length=65536\nExisting codes 1. "
                           "Starting generation...\n"),
            std::string::npos)
      << first.out;
  EXPECT_EQ(lines.back(), "Stopped. ");
  EXPECT_NE(first.err.find("БД не доступна"), std::string::npos);
  size_t records = CheckCodeFile(dir.File("Codes6.lst"), 6);
  EXPECT_GT(records, 40000u);
  EXPECT_EQ(records + 1, LastCount(first.out));

  test_support::ChildResult second =
      test_support::RunChild(program, {"6", "/local", "1"}, "\n\n", NoDatabaseEnv(dir));
  ASSERT_EQ(second.exit_status, 0) << second.err;
  EXPECT_NE(second.out.find("Reading " + std::to_string(records) + " previosly pregenerated codes"),
            std::string::npos);
  size_t after = CheckCodeFile(dir.File("Codes6.lst"), 6);
  EXPECT_EQ(after + 1, LastCount(second.out));
}

// The niceness of the main thread of process |pid|, from /proc.
int MainThreadNiceness(pid_t pid) {
  const std::string id = std::to_string(pid);
  const std::string stat = test_support::ReadFile("/proc/" + id + "/task/" + id + "/stat");
  // The fields after the command name, which ends with the last ')': the
  // state is field 3, the niceness field 19.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int number = 3; number <= 19 && fields >> field; ++number) {
  }
  return std::stoi(field);
}

TEST(ProgramProcessTest, PriorityIsLoweredToNicenessTenButNeverRaised) {
  errno = 0;
  const int own = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  for (int increment : {0, 5, 10, 15, 19}) {
    const int started = std::min(own + increment, 19);
    SCOPED_TRACE("started at niceness " + std::to_string(started));
    TempDir dir;
    std::string program = test_support::InstallProgram(dir);
    test_support::BackgroundProcess run(
        "/usr/bin/nice", {"-n", std::to_string(increment), program, "5", "/local", "1"},
        test_support::LocalOnly(dir));
    run.Type("\n");
    // At the final wait for Enter the whole run is behind it.
    ASSERT_TRUE(run.WaitForOutput("Stopped. ", 60000)) << run.out << run.err;
    EXPECT_EQ(MainThreadNiceness(run.pid()), std::max(started, 10));
    run.Type("\n");
    EXPECT_EQ(run.Wait(), 0) << run.err;
    EXPECT_NE(run.out.find("Len = 5\nPriority set successfuly\n"), std::string::npos) << run.out;
  }
}

TEST(ProgramProcessTest, ExitStatusTellsFailureAndMissingDatabaseApart) {
  TempDir dir;
  std::string program = test_support::InstallProgram(dir);
  test_support::ChildResult none = test_support::RunChild(program, {}, "", NoDatabaseEnv(dir));
  EXPECT_EQ(none.exit_status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("Укажите длину генерируемых кодов в командной строке"),
            std::string::npos);

  // No settings key: the database is not set, which has a status of its own.
  test_support::ChildResult no_db = test_support::RunChild(program, {"7"}, "", NoDatabaseEnv(dir));
  EXPECT_EQ(no_db.exit_status, kExitNoSetting);
  EXPECT_EQ(test_support::Lines(no_db.out).back(), "No Data Base");

  test_support::ChildResult refused =
      test_support::RunChild(program, {"7", "/local", "1"}, "н\n", NoDatabaseEnv(dir));
  EXPECT_EQ(refused.exit_status, kExitNoSetting);
  EXPECT_EQ(test_support::Lines(refused.out).back(), "No Data Base");
}

// Installed, the program is started through a link such as /usr/bin/codepregen:
// its code list file still goes beside the program itself, not the link.
TEST(ProgramProcessTest, StartedThroughSymbolicLinksTheFileGoesBesideTheProgram) {
  TempDir program_dir;
  TempDir bin_dir;
  TempDir other_dir;
  std::string program = test_support::InstallProgram(program_dir);
  // A link to a link, as alternatives set them up.
  ASSERT_EQ(symlink(program.c_str(), other_dir.File("codepregen").c_str()), 0);
  ASSERT_EQ(symlink(other_dir.File("codepregen").c_str(), bin_dir.File("codepregen").c_str()), 0);
  test_support::ChildResult result = test_support::RunChild(
      bin_dir.File("codepregen"), {"5", "/local", "1"}, "\n\n", NoDatabaseEnv(program_dir));
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("Opening pregenerated codes file " + program_dir.File("Codes5.lst")),
            std::string::npos)
      << result.out;
  EXPECT_GT(CheckCodeFile(program_dir.File("Codes5.lst"), 5), 1000u);
  EXPECT_FALSE(std::filesystem::exists(bin_dir.File("Codes5.lst")));
  EXPECT_FALSE(std::filesystem::exists(other_dir.File("Codes5.lst")));
}

// A copy of the program outside the folder the settings key names keeps a
// list of its own: the run says so, naming both. The folder is compared as a
// folder, not as text: a link to it or a missing separator is the same one.
TEST(ProgramProcessTest, ACopyOutsideTheCodeGenFolderSaysWhichListItKeeps) {
  TempDir dir;
  TempDir shared;
  const std::string program = test_support::InstallProgram(dir);
  const std::string link = shared.File("link-to-the-copy");
  ASSERT_EQ(symlink(dir.path().c_str(), link.c_str()), 0);
  const struct {
    std::string codegen;
    bool warned;
  } cases[] = {
      {shared.path(), true},
      {dir.path(), false},
      {dir.path().substr(0, dir.path().size() - 1), false},
      {link + "/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codegen);
    // A database that cannot be opened: the key is read, and the run goes
    // on in local mode.
    std::filesystem::create_directories(dir.File("HKEY_LOCAL_MACHINE/Software/KALDOR"));
    const std::string key = dir.File("HKEY_LOCAL_MACHINE/Software/KALDOR/KaldorAdmin");
    test_support::WriteFile(key, "GDB=" + dir.File("absent.fdb") + "\nCodeGen=" + c.codegen + "\n");
    // Written by its owner alone, as a run as root requires.
    ASSERT_EQ(chmod(key.c_str(), 0640), 0);
    std::map<std::string, std::string> env = NoDatabaseEnv(dir);
    env["ISC_USER"] = "SYSDBA";
    env["FIREBIRD_LOCK"] = dir.path();
    const test_support::ChildResult run =
        test_support::RunChild(program, {"5", "/local", "1"}, "\n\n", env);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    const std::string hint = "Этот запуск работает с файлом кодов " + dir.File("Codes5.lst") +
                             ", а папка программы по значению CodeGen ключа настроек ";
    EXPECT_EQ(run.err.find(hint) != std::string::npos, c.warned) << run.err;
    if (c.warned) {
      EXPECT_NE(run.err.find(" — \"" + c.codegen + "\": копия программы"), std::string::npos)
          << run.err;
    }
  }
}

TEST(ProgramProcessTest, TwoProcessesShareOneFileInWholeRecordsNoneNearAnother) {
  TempDir dir;
  std::string program = test_support::InstallProgram(dir);
  test_support::ChildResult results[2];
  std::thread runners[2];
  for (int i = 0; i < 2; ++i) {
    runners[i] = std::thread([&, i] {
      results[i] =
          test_support::RunChild(program, {"7", "/local", "0-3"}, "\n\n", NoDatabaseEnv(dir));
    });
  }
  for (std::thread& t : runners) t.join();
  size_t counted = 0;
  for (const test_support::ChildResult& r : results) {
    ASSERT_EQ(r.exit_status, 0) << r.err;
    counted += static_cast<size_t>(LastCount(r.out) - ExistingCodes(r.out));
  }
  // Each process, before it appended, took in what the other had appended
  // and left out its own codes within one digit of those: every record is
  // whole and none is near another. The last status lines count what each
  // accepted and took in: more than the file can hold.
  std::string bytes = test_support::ReadFile(dir.File("Codes7.lst"));
  ASSERT_EQ(test_support::RecordProblem(bytes, 7), "");
  EXPECT_EQ(test_support::CloseCodes(test_support::RecordCodes(bytes, 7), 7), 0);
  EXPECT_GT(bytes.size(), 0u);
  EXPECT_LE(bytes.size() / 8, counted);
}

}  // namespace
}  // namespace codepregen
