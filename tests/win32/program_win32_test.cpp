// codepregen.exe as the operator runs it, in a folder of its own (the code
// list files are written next to the program). The database cannot run
// here: a test client library that refuses every connection stands in for
// the real one, so the runs go through "No Data Base" into local mode.
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "gtest/gtest.h"
#include "platform/wide_text_win32.h"
#include "tests/test_support.h"
#include "tests/win32/win32_test_support.h"

namespace codepregen::test_support {
namespace {

const wchar_t kSettingsKey[] = L"Software\\KALDOR\\KaldorAdmin";
const wchar_t kDatabasePath[] = L"testhost:C:\\KALDOR\\pins.gdb";
// Without a console no login can be asked: the run says so first and goes
// on with the configured user and no password.
const char kNoTerminal[] =
    "Нет терминала, чтобы спросить вход в базу данных: вход как \"SYSDBA\" без пароля; без "
    "терминала вход задают ISC_USER с ISC_PASSWORD или с CODEPREGEN_PASSWORD_FILE.";
const char kRefusal[] =
    "codepregen: Unable to complete network request to host. Connection "
    "refused by the test client library.";
// What to check after the refusal, naming the database and the key.
const char kRefusalHint[] =
    "Сервер базы данных \"testhost:C:\\KALDOR\\pins.gdb\" (значение GDB ключа настроек "
    "HKEY_LOCAL_MACHINE\\Software\\KALDOR\\KaldorAdmin) недоступен: проверьте, что сервер "
    "Firebird запущен и принимает соединения и что в GDB верно указаны машина и порт.";
// The line before the question, for a run of |length| digits.
std::string LocalModeHint(const std::string& length) {
  return "Без базы данных выданные PIN-коды не проверяются: новые коды могут оказаться в одной "
         "цифре от уже выданных. Когда база снова доступна, проверьте файл кодов командой "
         "codepregen " +
         length + " /verify.";
}
// The question as a line of the error stream: the answer came through a
// pipe, so the program ended the prompt's line itself.
const char kQuestion[] = "БД не доступна: Начать генерацию с чистого листа? [Y/n] ";
// The status of a run that ends on the refusal: the server is unreachable.
constexpr int kUnreachable = 9;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

// The Firebird installation every run of these tests takes its client from,
// found as the program finds a real one: the folder recorded in the
// registry. The same for every test (they run side by side in one Wine
// prefix); the client is put in place by a rename, so that no run ever loads
// a part of it. Runs without a client, with the legacy name, or with a
// library planted in the program's folder are in client_loader_test.sh,
// in a prefix of their own.
void InstallRefusingClient() {
  const std::wstring root = L"C:\\codepregen-test-firebird\\";
  CreateDirectoryW(root.c_str(), nullptr);  // made by an earlier test, maybe
  const std::wstring client = root + L"fbclient.dll";
  const std::string wanted = ReadFile(WideToUtf8(BuildPath(FAKE_FBCLIENT)));
  ASSERT_FALSE(wanted.empty());
  if (GetFileAttributesW(client.c_str()) == INVALID_FILE_ATTRIBUTES ||
      ReadFile(WideToUtf8(client)) != wanted) {
    const std::wstring part =
        root + L"fbclient." + std::to_wstring(GetCurrentProcessId()) + L".part";
    ASSERT_TRUE(CopyFileW(BuildPath(FAKE_FBCLIENT).c_str(), part.c_str(), FALSE));
    // Loses to another test's rename (or to a run holding the library) at
    // worst: then that test's copy, the same bytes, is in place.
    MoveFileExW(part.c_str(), client.c_str(), MOVEFILE_REPLACE_EXISTING);
    DeleteFileW(part.c_str());
    ASSERT_EQ(wanted, ReadFile(WideToUtf8(client)));
  }
  HKEY key = nullptr;
  ASSERT_EQ(
      ERROR_SUCCESS,
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances",
                      0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"DefaultInstance", 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(root.c_str()),
                                          static_cast<DWORD>((root.size() + 1) * sizeof(wchar_t))));
  RegCloseKey(key);
}

// Every test that runs the program names the same database, so tests
// running side by side never disagree about the key.
void NameTheDatabase() {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr));
  const std::wstring path = kDatabasePath;
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueExW(key, L"GDB", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>((path.size() + 1) * 2)));
  RegCloseKey(key);
}

struct CodeFileCheck {
  size_t records = 0;
  std::string problem;  // empty when the file is sound
};

// Reads a code list file of |length| and checks every record: digits and
// a zero byte, and no two codes (nor a code and the sentinel 0) closer than
// two differing digits.
CodeFileCheck CheckCodeFile(const std::string& path, size_t length, bool check_distance = true) {
  CodeFileCheck check;
  if (GetFileAttributesW(Utf8ToWide(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
    check.problem = "no file";
    return check;
  }
  const std::string data = ReadFile(path);
  const int len = static_cast<int>(length);
  check.problem = RecordProblem(data, len);
  if (!check.problem.empty()) return check;
  std::vector<CodeValue> codes = RecordCodes(data, len);
  check.records = codes.size();
  if (check_distance) {
    codes.push_back(0);
    if (CloseCodes(codes, len) != 0) check.problem = "records within one digit of another or of 0";
    return check;
  }
  for (CodeValue code : codes) {
    if (CloseCodes({code, 0}, len) != 0) check.problem = "a record within one digit of 0";
  }
  return check;
}

class ProgramWin32Test : public ::testing::Test {
 protected:
  void SetUp() override { program_ = InstallProgram(dir_); }
  // Runs the program without a console, as a scheduled task would: no
  // login can be asked and no box shown.
  void Run(const std::vector<std::string>& args, const std::string& input) {
    RunningChild child(program_, args, dir_.path(), ChildConsole::kNone);
    child.Write(input);
    child.CloseInput();
    const bool ended = child.Finish(240000);
    run_ = child.result();
    lines_ = Lines(run_.out);
    errors_ = Lines(run_.err);
    // The run's end line for scripts comes last; the messages and hints
    // are the lines before it.
    if (!errors_.empty() && errors_.back().rfind("{\"length\":", 0) == 0) {
      end_line_ = errors_.back();
      errors_.pop_back();
    }
    ASSERT_TRUE(ended) << "the program did not end";
  }

  TempDir dir_;
  std::string program_;
  ChildResult run_;
  std::vector<std::string> lines_;
  std::vector<std::string> errors_;
  std::string end_line_;
};

TEST_F(ProgramWin32Test, LocalModeRunLeavesACorrectCodeFile) {
  InstallRefusingClient();
  NameTheDatabase();
  Run({"6", "/LOCAL", "1-5"}, "\r\n");
  EXPECT_EQ(0, run_.exit_status) << run_.err;

  const std::string code_file = dir_.File("Codes6.lst");
  const std::vector<std::string> start = {
      "Len = 6",
      "Priority set successfuly",
      "No Data Base",
      "Data Base closed",
      "Opening pregenerated codes file " + code_file,
      "Buffer length=65536",
      "Existing codes 1. Starting generation...",
  };
  ASSERT_GE(lines_.size(), start.size() + 1) << run_.out;
  EXPECT_EQ(start, std::vector<std::string>(lines_.begin(), lines_.begin() + start.size()));
  EXPECT_EQ("Stopped. ", lines_.back());
  // The refusal was shown (here: on the error stream, there being no
  // desktop) with its hint, then the line before the question and the
  // question, answered by an empty line, which means Yes from a pipe.
  EXPECT_EQ((std::vector<std::string>{kNoTerminal, kRefusal, kRefusalHint, LocalModeHint("6"),
                                      kQuestion}),
            errors_);

  const CodeFileCheck check = CheckCodeFile(dir_.File("Codes6.lst"), 6);
  EXPECT_EQ("", check.problem);
  EXPECT_GT(check.records, 1000u);
  // The table held the sentinel and every accepted code; all of them but
  // the sentinel reached the file.
  EXPECT_EQ(static_cast<long>(check.records) + 1, LastStatusCount(lines_));
}

// Without a desktop the question is answered on standard input, and an
// explicit No ends the run as on every platform: "No Data Base", the exit
// status of an unreachable server, no code list file. The end of input is no
// answer and starts local mode.
TEST_F(ProgramWin32Test, AnExplicitNoOnStandardInputDeclinesLocalMode) {
  InstallRefusingClient();
  NameTheDatabase();
  for (const char* no : {"n\r\n", "N\n", "н\r\n"}) {
    Run({"5", "/local", "1"}, no);
    EXPECT_EQ(kUnreachable, run_.exit_status) << no << run_.err;
    EXPECT_EQ((std::vector<std::string>{"Len = 5", "Priority set successfuly", "No Data Base"}),
              lines_)
        << no;
    EXPECT_EQ((std::vector<std::string>{kNoTerminal, kRefusal, kRefusalHint, LocalModeHint("5"),
                                        kQuestion}),
              errors_)
        << no;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES,
              GetFileAttributesW(Utf8ToWide(dir_.File("Codes5.lst")).c_str()))
        << no;
  }
  Run({"5", "/local", "1"}, "");
  EXPECT_EQ(0, run_.exit_status) << run_.err;
  EXPECT_EQ((std::vector<std::string>{kNoTerminal, kRefusal, kRefusalHint, LocalModeHint("5"),
                                      kQuestion}),
            errors_);
  EXPECT_EQ("Stopped. ", lines_.back());
  EXPECT_EQ("", CheckCodeFile(dir_.File("Codes5.lst"), 5).problem);
}

TEST_F(ProgramWin32Test, ASecondRunKeepsClearOfTheFirstRunsCodes) {
  InstallRefusingClient();
  NameTheDatabase();
  Run({"5", "/local", "7"}, "\r\n");
  ASSERT_EQ(0, run_.exit_status) << run_.err;
  const size_t first = CheckCodeFile(dir_.File("Codes5.lst"), 5).records;
  ASSERT_GT(first, 0u);

  Run({"5", "/local", "7"}, "\r\n");
  EXPECT_EQ(0, run_.exit_status) << run_.err;
  EXPECT_TRUE(
      Contains(lines_, "Reading " + std::to_string(first) + " previosly pregenerated codes"))
      << run_.out;
  EXPECT_TRUE(
      Contains(lines_, "Existing codes " + std::to_string(first + 1) + ". Starting generation..."));
  const CodeFileCheck check = CheckCodeFile(dir_.File("Codes5.lst"), 5);
  EXPECT_EQ("", check.problem);
  EXPECT_GE(check.records, first);
}

// The count in "Existing codes N. Starting generation...", or -1.
long StartingCount(const std::vector<std::string>& lines) {
  const std::string prefix = "Existing codes ";
  for (const std::string& line : lines) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      return std::stol(line.substr(prefix.size()));
    }
  }
  return -1;
}

// Two generators of one length at once: the lock and the file's sharing
// keep every record whole, and each run, before it appends, takes in what
// the other appended and leaves out its own codes within one digit of
// those, so no two records come that close.
TEST_F(ProgramWin32Test, ConcurrentRunsAppendWholeRecordsNoneNearAnother) {
  InstallRefusingClient();
  NameTheDatabase();
  RunningChild first(program_, {"5", "/local", "7"}, dir_.path(), ChildConsole::kNone);
  RunningChild second(program_, {"5", "/local", "7"}, dir_.path(), ChildConsole::kNone);
  for (RunningChild* child : {&first, &second}) {
    child->Write("\r\n");
    child->CloseInput();
  }
  ASSERT_TRUE(first.Finish(240000));
  ASSERT_TRUE(second.Finish(240000));
  long counted = 0;
  for (RunningChild* child : {&first, &second}) {
    const ChildResult& run = child->result();
    EXPECT_EQ(0, run.exit_status) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ("Stopped. ", lines.back());
    const long start = StartingCount(lines), end = LastStatusCount(lines);
    ASSERT_GT(start, 0) << run.out;
    ASSERT_GE(end, start) << run.out;
    counted += end - start;
  }
  const CodeFileCheck check = CheckCodeFile(dir_.File("Codes5.lst"), 5);
  EXPECT_EQ("", check.problem);
  // The last status lines count what each accepted and took in of the
  // other's: more than the file can hold.
  EXPECT_GT(check.records, 0u);
  EXPECT_LE(static_cast<long>(check.records), counted);
}

// While another process holds the lock, the run says which lock it waits
// for, and goes on once it is free.
TEST_F(ProgramWin32Test, AWaitForTheLockIsToldAndEndsWhenItIsFree) {
  InstallRefusingClient();
  NameTheDatabase();
  RunningChild holder(ThisProgram(), {"--child", "hold-lock", "muCodePreGenFile5"});
  ASSERT_EQ("held\r\n", holder.ReadOutputLine());
  RunningChild program(program_, {"5", "/local", "7"}, dir_.path(), ChildConsole::kNone);
  program.Write("\r\n");
  program.CloseInput();
  Sleep(4000);
  holder.Write("release\n");
  ASSERT_EQ("released\r\n", holder.ReadOutputLine());
  holder.Write("end\n");
  ASSERT_TRUE(holder.Finish());
  ASSERT_TRUE(program.Finish(240000));
  const ChildResult& run = program.result();
  EXPECT_EQ(0, run.exit_status) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  EXPECT_TRUE(Contains(lines,
                       "Waiting for the lock muCodePreGenFile5, "
                       "Global\\muCodePreGenFile5, held by another process"))
      << run.out;
  EXPECT_EQ("Stopped. ", lines.back());
  EXPECT_EQ("", CheckCodeFile(dir_.File("Codes5.lst"), 5).problem);
}

// Generators of one length elsewhere: one of the older kind in this session,
// which holds only the session's mutex, and one in another session, which
// holds only the global one. The program waits for each before it reads or
// appends, so it starts from what they appended and keeps clear of it.
TEST_F(ProgramWin32Test, TheProgramWaitsForEachHolderOfTheLock) {
  InstallRefusingClient();
  NameTheDatabase();
  const std::string code_file = dir_.File("Codes5.lst");
  RunningChild session(ThisProgram(),
                       {"--child", "hold-mutex", "muCodePreGenFile5", code_file, "12345"});
  ASSERT_EQ("held\r\n", session.ReadOutputLine());
  RunningChild global(ThisProgram(),
                      {"--child", "hold-mutex", "Global\\muCodePreGenFile5", code_file, "67890"});
  ASSERT_EQ("held\r\n", global.ReadOutputLine());

  RunningChild program(program_, {"5", "/local", "7"}, dir_.path(), ChildConsole::kNone);
  program.Write("\r\n");
  program.CloseInput();
  // The program creates the file when it opens it: while it waits, there
  // is none, and then only what the holders appended.
  Sleep(2000);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Utf8ToWide(code_file).c_str()));
  session.Write("append\n");
  ASSERT_EQ("released\r\n", session.ReadOutputLine());
  Sleep(2000);
  EXPECT_EQ(std::string("12345\0", 6), ReadFile(code_file));
  global.Write("append\n");
  ASSERT_EQ("released\r\n", global.ReadOutputLine());

  ASSERT_TRUE(program.Finish(240000));
  const ChildResult& run = program.result();
  EXPECT_EQ(0, run.exit_status) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  EXPECT_TRUE(Contains(lines, "Reading 2 previosly pregenerated codes")) << run.out;
  EXPECT_EQ(std::string("12345\0"
                        "67890\0",
                        12),
            ReadFile(code_file).substr(0, 12));
  const CodeFileCheck check = CheckCodeFile(code_file, 5);
  EXPECT_EQ("", check.problem);
  EXPECT_GT(check.records, 2u);
  for (RunningChild* holder : {&session, &global}) {
    ASSERT_TRUE(holder->Finish());
    EXPECT_EQ(0, holder->result().exit_status) << holder->result().err;
  }
}

// When either mutex of the lock cannot be opened (here an object of
// another kind holds its name), the run ends before the code list file is
// opened, naming the lock.
TEST_F(ProgramWin32Test, ALockThatCannotBeOpenedEndsTheRunBeforeTheFile) {
  InstallRefusingClient();
  NameTheDatabase();
  for (const std::string name : {"muCodePreGenFile13", "Global\\muCodePreGenFile13"}) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, Utf8ToWide(name).c_str());
    ASSERT_NE(nullptr, event);
    Run({"13", "/local", "1"}, "\r\n");
    CloseHandle(event);
    EXPECT_EQ(1, run_.exit_status) << name << run_.err;
    ASSERT_EQ(6u, errors_.size()) << run_.err;
    const std::string expected = "Не удалось открыть именованную блокировку " + name + ": ";
    EXPECT_EQ(expected, errors_[5].substr(0, expected.size())) << errors_[5];
    EXPECT_FALSE(Contains(lines_, "Opening pregenerated codes file " + dir_.File("Codes13.lst")));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES,
              GetFileAttributesW(Utf8ToWide(dir_.File("Codes13.lst")).c_str()));
  }
}

TEST_F(ProgramWin32Test, WithoutAKeyListLocalModeIsNotOffered) {
  InstallRefusingClient();
  NameTheDatabase();
  Run({"6", "/local"}, "\r\n");
  EXPECT_EQ((std::vector<std::string>{"Len = 6", "Priority set successfuly", "No Data Base"}),
            lines_);
  EXPECT_EQ((std::vector<std::string>{kNoTerminal, kRefusal, kRefusalHint}), errors_);
  EXPECT_EQ(kUnreachable, run_.exit_status);
}

// Arguments arrive through the wide command line: Cyrillic text survives
// into the message.
TEST_F(ProgramWin32Test, ArgumentErrorsShowOnlyTheMessage) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "Укажите длину генерируемых кодов в командной строке"},
      {{"шесть"}, "'шесть' is not a valid integer value"},
      {{" 6x "}, "'6x' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    Run(c.args, "");
    EXPECT_EQ(std::vector<std::string>(), lines_);
    EXPECT_EQ(std::vector<std::string>{c.message}, errors_);
    EXPECT_NE(std::string::npos, end_line_.find("\"end\":\"failure\",\"exit_status\":1}"))
        << end_line_;
  }
}

}  // namespace
}  // namespace codepregen::test_support
