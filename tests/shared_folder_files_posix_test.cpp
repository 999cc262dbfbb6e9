// What another member of the operators' group may plant in the shared
// program folder under the name of a code list file or its lock: the real
// program refuses anything but a regular file, names it and what it is, and
// ends at once without reading or writing through it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/reliability_support.h"

namespace codepregen::test_support {
namespace {

std::string Record(const std::string& digits) { return digits + std::string(1, '\0'); }

// Leaves a socket file at |path| (its descriptor closed: nobody listens).
void MakeSocketFile(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST(SharedFolderFilesTest, OnlyARegularFileIsTakenAsTheCodeListFileOrTheLock) {
  const std::string kCodeFile = "Не удалось открыть файл кодов ";
  const std::string kLockFile = "Не удалось открыть файл блокировки ";
  const std::vector<std::string> kRun = {"5", "/local", "1"};
  const std::vector<std::string> kVerify = {"5", "/verify"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* planted;  // the name the test plants something under
    // Plants it at |path|; |elsewhere| is a folder outside the shared one.
    std::function<void(const std::string& path, const std::string& elsewhere)> plant;
    int exit_status;
    std::string refusal;  // the start of the message, empty when none
    const char* what;     // what the message says it is
  } cases[] = {
      {"a link to an existing file elsewhere", kRun, "Codes5.lst",
       [](const std::string& path, const std::string& elsewhere) {
         WriteFile(elsewhere + "victim", "keep");
         ASSERT_EQ(symlink((elsewhere + "victim").c_str(), path.c_str()), 0);
       },
       1, kCodeFile, "символическая ссылка"},
      {"a link that leads nowhere", kRun, "Codes5.lst",
       [](const std::string& path, const std::string& elsewhere) {
         ASSERT_EQ(symlink((elsewhere + "victim").c_str(), path.c_str()), 0);
       },
       1, kCodeFile, "символическая ссылка"},
      {"a FIFO as the code list file", kRun, "Codes5.lst",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0660), 0);
       },
       1, kCodeFile, "именованный канал"},
      {"a FIFO as the lock", kRun, "muCodePreGenFile5",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0660), 0);
       },
       1, kLockFile, "именованный канал"},
      {"a folder named Codes5.lst", kRun, "Codes5.lst",
       [](const std::string& path, const std::string&) { ASSERT_EQ(mkdir(path.c_str(), 0770), 0); },
       1, kCodeFile, "папка"},
      {"a socket as the code list file", kRun, "Codes5.lst",
       [](const std::string& path, const std::string&) { MakeSocketFile(path); }, 1, kCodeFile,
       "сокет"},
      {"a link to an existing file, checked", kVerify, "Codes5.lst",
       [](const std::string& path, const std::string& elsewhere) {
         WriteFile(elsewhere + "victim", Record("12345"));
         ASSERT_EQ(symlink((elsewhere + "victim").c_str(), path.c_str()), 0);
       },
       1, kCodeFile, "символическая ссылка"},
      {"a FIFO, checked", kVerify, "Codes5.lst",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0660), 0);
       },
       1, kCodeFile, "именованный канал"},
      {"a regular file", kRun, "Codes5.lst",
       [](const std::string& path, const std::string&) {
         WriteFile(path, Record("12345") + Record("67890"));
       },
       0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir elsewhere;
    const std::string path = dir.File(c.planted);
    c.plant(path, elsewhere.path());
    const std::string victim = elsewhere.File("victim");
    const bool victim_existed = std::filesystem::exists(victim);
    const std::string victim_bytes = victim_existed ? ReadFile(victim) : "";

    BackgroundProcess run(InstallProgram(dir), c.args, LocalOnly(dir));
    run.Type("\n\n");
    run.CloseInput();
    // A FIFO once held the open for ever: the run must end by itself.
    ASSERT_EQ(run.WaitAtMost(20000), c.exit_status) << run.out << run.err;

    if (c.refusal.empty()) {
      EXPECT_NE(run.out.find("Reading 2 previosly pregenerated codes"), std::string::npos)
          << run.out;
      EXPECT_GT(FileSize(path), 12u);
      continue;
    }
    EXPECT_NE(run.err.find(c.refusal + path + ": это " + c.what + ", а не обычный файл"),
              std::string::npos)
        << run.err;
    // Refused before anything was read: a refused lock comes before the file.
    EXPECT_EQ(run.out.find("Reading "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Checking "), std::string::npos) << run.out;
    if (c.refusal == kLockFile) {
      EXPECT_EQ(run.out.find("Opening pregenerated codes file"), std::string::npos) << run.out;
      EXPECT_FALSE(std::filesystem::exists(dir.File("Codes5.lst")));
    }
    // Nothing written through a link, nothing made at its far end, and the
    // planted thing left as it was.
    EXPECT_EQ(std::filesystem::exists(victim), victim_existed);
    if (victim_existed) {
      EXPECT_EQ(ReadFile(victim), victim_bytes);
    }
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
  }
}

}  // namespace
}  // namespace codepregen::test_support
