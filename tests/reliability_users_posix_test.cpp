// Generators of different users sharing one folder, and lock files that
// cannot be used. The lock lives beside the code list file, so every
// process that shares the file meets at the same lock, whatever its user or
// umask; when the lock cannot be opened the run ends before touching the
// file.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "generation/code_list_file.h"
#include "platform/failure.h"
#include "platform/platform.h"
#include "tests/reliability_support.h"

namespace codepregen::test_support {
namespace {

constexpr int kLen = 5;
constexpr size_t kRecord = kLen + 1;
const std::vector<std::string> kLocalRun = {"5", "/local", "1"};

// An unprivileged user and its group, as the system names them.
struct Account {
  std::string user;
  std::string group;
  uid_t uid = 0;
  gid_t gid = 0;
};
Account Nobody() {
  Account account{"nobody", "nogroup"};
  if (const passwd* pw = getpwnam("nobody")) {
    account.uid = pw->pw_uid;
    account.gid = pw->pw_gid;
    if (const group* gr = getgrgid(pw->pw_gid)) account.group = gr->gr_name;
  }
  return account;
}

// Switching to another user needs root; CI runs the tests as root.
#define REQUIRE_ROOT()                                                        \
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root"; \
  if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody"

// The program run as |account| through setpriv, or as the test's own user
// when |account| is null.
std::unique_ptr<BackgroundProcess> Start(const Account* account, const std::string& program,
                                         const TempDir& dir,
                                         std::map<std::string, std::string> env = {}) {
  if (!account) {
    return std::make_unique<BackgroundProcess>(program, kLocalRun, LocalOnly(dir, env));
  }
  std::vector<std::string> args = {"--reuid=" + account->user, "--regid=" + account->group,
                                   "--clear-groups", program};
  args.insert(args.end(), kLocalRun.begin(), kLocalRun.end());
  return std::make_unique<BackgroundProcess>("/usr/bin/setpriv", args, LocalOnly(dir, env));
}

// Sets the umask for the children the test starts, and restores it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

TEST(ReliabilityUsersTest, RootAndAnUnprivilegedUserShareTheLockAndTheFile) {
  REQUIRE_ROOT();
  const Account nobody = Nobody();
  // A strict umask: the files each creates must still be usable by the
  // other, through the group, because their modes are set explicitly.
  ScopedUmask strict(077);
  struct Case {
    const char* name;
    mode_t folder_mode;  // the folder belongs to root and nobody's group
    bool nobody_first;
  } cases[] = {
      {"operators' folder (setgid, group-writable), root first", 02770, false},
      {"operators' folder (setgid, group-writable), nobody first", 02770, true},
      {"sticky world-writable folder, nobody first", 03777, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(chown(dir.path().c_str(), 0, nobody.gid), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), c.folder_mode), 0);
    const std::string file = dir.File("Codes5.lst");
    const std::string slow_program = InstallFaultyProgram(dir);
    const Account* first_user = c.nobody_first ? &nobody : nullptr;
    const Account* second_user = c.nobody_first ? nullptr : &nobody;

    // The first run's append is slowed down (some 6,000 records at 200 µs
    // a half record take a few seconds); the second starts while it goes on.
    auto first = Start(first_user, slow_program, dir, {{"CODEPREGEN_TEST_APPEND_DELAY_US", "200"}});
    first->Type("\n");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (FileSize(file) == 0 && first->Running() && std::chrono::steady_clock::now() < deadline) {
      first->Pump(1);
    }
    ASSERT_GT(FileSize(file), 0u) << first->out << first->err;
    auto second = Start(second_user, slow_program, dir);
    second->Type("\n\n");
    second->CloseInput();
    ASSERT_TRUE(second->WaitForOutput("Data Base closed", 30000)) << second->out << second->err;
    second->Pump(300);
    EXPECT_EQ(second->out.find("Opening pregenerated codes file"), std::string::npos)
        << "the second user's run read while the first appended";

    ASSERT_TRUE(first->WaitForOutput("Stopped. ", 120000)) << first->out << first->err;
    first->CloseInput();
    ASSERT_EQ(first->WaitAtMost(30000), 0) << first->out << first->err;
    ASSERT_EQ(second->WaitAtMost(60000), 0) << second->out << second->err;
    for (const BackgroundProcess* run : {first.get(), second.get()}) {
      EXPECT_EQ(run->out.find("OsFailure"), std::string::npos) << run->out;
    }
    const long written_first = AppendedByRun(first->out);
    EXPECT_NE(second->out.find("Reading " + std::to_string(written_first) +
                               " previosly pregenerated codes"),
              std::string::npos)
        << second->out;

    const std::string bytes = ReadFile(file);
    EXPECT_EQ(RecordProblem(bytes, kLen), "");
    EXPECT_EQ(static_cast<long>(bytes.size() / kRecord),
              written_first + AppendedByRun(second->out));
    EXPECT_EQ(CloseCodes(RecordCodes(bytes, kLen), kLen), 0);

    // One lock, beside the file, for the operators' group whatever the umask.
    struct stat st;
    ASSERT_EQ(lstat(dir.File("muCodePreGenFile5").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
  }
}

TEST(ReliabilityUsersTest, ALockFileThatCannotBeOpenedEndsTheRunBeforeTheFileIsTouched) {
  REQUIRE_ROOT();
  const Account nobody = Nobody();
  for (bool file_exists : {true, false}) {
    SCOPED_TRACE(file_exists ? "with a code list file" : "without a code list file");
    TempDir dir;
    ASSERT_EQ(chown(dir.path().c_str(), 0, nobody.gid), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 02770), 0);
    const std::string program = InstallProgram(dir);
    // Root's lock file, closed to everyone else.
    const std::string lock = dir.File("muCodePreGenFile5");
    WriteFile(lock, "");
    ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
    const std::string file = dir.File("Codes5.lst");
    const std::string records = std::string("12345") + '\0' + "67890" + '\0';
    struct stat before = {};
    if (file_exists) {
      WriteFile(file, records);
      ASSERT_EQ(chown(file.c_str(), 0, nobody.gid), 0);
      ASSERT_EQ(chmod(file.c_str(), 0660), 0);
      ASSERT_EQ(stat(file.c_str(), &before), 0);
    }

    auto run = Start(&nobody, program, dir);
    run->Type("\n\n");
    run->CloseInput();
    ASSERT_EQ(run->WaitAtMost(30000), 1) << run->out << run->err;
    EXPECT_NE(run->err.find("Не удалось открыть файл блокировки " + lock + ": Permission denied"),
              std::string::npos)
        << run->err;
    EXPECT_EQ(run->out.find("Opening pregenerated codes file"), std::string::npos) << run->out;
    EXPECT_EQ(run->out.find("Stopped. "), std::string::npos) << run->out;
    if (file_exists) {
      EXPECT_EQ(ReadFile(file), records);
      struct stat after;
      ASSERT_EQ(stat(file.c_str(), &after), 0);
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    } else {
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
}

TEST(ReliabilityUsersTest, ASymbolicLinkPlantedAsTheLockFileIsRefused) {
  struct Case {
    const char* name;
    bool target_exists;
  } cases[] = {{"link to a file elsewhere", true}, {"link to a file not yet there", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir elsewhere;
    const std::string target = elsewhere.File("victim");
    if (c.target_exists) WriteFile(target, "keep");
    const std::string lock = dir.File("muCodePreGenFile5");
    ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);

    ChildResult run = RunChild(InstallProgram(dir), kLocalRun, "\n\n", LocalOnly(dir));
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("Не удалось открыть файл блокировки " + lock + ": "), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("Opening pregenerated codes file"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir.File("Codes5.lst")));
    if (c.target_exists) {
      EXPECT_EQ(ReadFile(target), "keep");
    } else {
      EXPECT_FALSE(std::filesystem::exists(target)) << "created through the link";
    }
    struct stat st;
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

TEST(NamedLockPosixTest, TheLockFileIsMadeBesideTheGuardedFileForTheGroup) {
  TempDir dir;
  ScopedUmask strict(077);
  std::unique_ptr<NamedLock> lock =
      SystemPlatform().locks->Open("muCodePreGenFile7", dir.File("Codes7.lst"));
  struct stat st;
  ASSERT_EQ(lstat(dir.File("muCodePreGenFile7").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  // Opening it again finds the same file and leaves its mode alone.
  ASSERT_EQ(chmod(dir.File("muCodePreGenFile7").c_str(), 0640), 0);
  std::unique_ptr<NamedLock> again =
      SystemPlatform().locks->Open("muCodePreGenFile7", dir.File("Codes7.lst"));
  ASSERT_EQ(lstat(dir.File("muCodePreGenFile7").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(NamedLockPosixTest, AMissingFolderIsAFailureThatNamesTheLockFile) {
  TempDir dir;
  const std::string guarded = dir.File("gone/Codes5.lst");
  try {
    SystemPlatform().locks->Open("muCodePreGenFile5", guarded);
    FAIL() << "opened";
  } catch (const OsFailure& failure) {
    EXPECT_EQ(failure.Message(), "Не удалось открыть файл блокировки " +
                                     dir.File("gone/muCodePreGenFile5") +
                                     ": No such file or directory");
  }
}

}  // namespace
}  // namespace codepregen::test_support
