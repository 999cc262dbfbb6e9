// What another member of the operators' group may plant in the shared
// program folder under the name of a code list file or its lock: the real
// program refuses anything but a regular file with one name and no
// permission for others, names it and the reason, and ends at once with
// status 1 without reading or writing through it. A file closed to the
// operator who meets it is named with its owner and mode and what the
// administrator should do.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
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

// What stands at a path: type and permissions, names, size, inode.
std::string StateOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  return std::to_string(st.st_mode) + " " + std::to_string(st.st_nlink) + " " +
         std::to_string(st.st_size) + " " + std::to_string(st.st_ino);
}

TEST(SharedFolderFilesTest, OnlyARegularFileOfTheGroupIsTakenAsTheCodeListFileOrTheLock) {
  const std::string kCodeFile = "Не удалось открыть файл кодов ";
  const std::string kLockFile = "Не удалось открыть файл блокировки ";
  const std::string kLink = "это символическая ссылка, а не обычный файл";
  const std::string kFifo = "это именованный канал, а не обычный файл";
  const std::string kTwoNames =
      "у файла 2 имени (жёсткие ссылки): коды могли бы уйти под другим именем за пределы папки";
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
    std::string reason;   // what the message says after the path
    std::string advice;   // a line of what the administrator should do, or empty
  } cases[] = {
      {"a link to an existing file elsewhere", kRun, "Codes5.lst",
       [](const std::string& path, const std::string& elsewhere) {
         WriteFile(elsewhere + "victim", "keep");
         ASSERT_EQ(symlink((elsewhere + "victim").c_str(), path.c_str()), 0);
       },
       1, kCodeFile, kLink, ""},
      {"a link that leads nowhere", kRun, "Codes5.lst",
       [](const std::string& path, const std::string& elsewhere) {
         ASSERT_EQ(symlink((elsewhere + "victim").c_str(), path.c_str()), 0);
       },
       1, kCodeFile, kLink, ""},
      {"a FIFO as the code list file", kRun, "Codes5.lst",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0660), 0);
       },
       1, kCodeFile, kFifo, ""},
      {"a FIFO as the lock", kRun, "muCodePreGenFile5",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0660), 0);
       },
       1, kLockFile, kFifo, ""},
      {"a folder named Codes5.lst", kRun, "Codes5.lst",
       [](const std::string& path, const std::string&) { ASSERT_EQ(mkdir(path.c_str(), 0770), 0); },
       1, kCodeFile, "это папка, а не обычный файл", ""},
      {"a socket as the code list file", kRun, "Codes5.lst",
       [](const std::string& path, const std::string&) { MakeSocketFile(path); }, 1, kCodeFile,
       "это сокет, а не обычный файл", ""},
      {"a link to an existing file, checked", kVerify, "Codes5.lst",
       [](const std::string& path, const std::string& elsewhere) {
         WriteFile(elsewhere + "victim", Record("12345"));
         ASSERT_EQ(symlink((elsewhere + "victim").c_str(), path.c_str()), 0);
       },
       1, kCodeFile, kLink, ""},
      {"a FIFO, checked", kVerify, "Codes5.lst",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0660), 0);
       },
       1, kCodeFile, kFifo, ""},
      // A second name of a file outside the folder (where others may read
      // it): the codes appended would be read there.
      {"a second name of a file elsewhere", kRun, "Codes5.lst",
       [](const std::string& path, const std::string& elsewhere) {
         WriteFile(elsewhere + "victim", Record("12345"));
         ASSERT_EQ(chmod((elsewhere + "victim").c_str(), 0660), 0);
         ASSERT_EQ(link((elsewhere + "victim").c_str(), path.c_str()), 0);
       },
       1, kCodeFile, kTwoNames, "Администратору: найти другие имена (find / -xdev -samefile '"},
      {"a second name, checked", kVerify, "Codes5.lst",
       [](const std::string& path, const std::string& elsewhere) {
         WriteFile(elsewhere + "victim", Record("12345"));
         ASSERT_EQ(link((elsewhere + "victim").c_str(), path.c_str()), 0);
       },
       1, kCodeFile, kTwoNames, ""},
      {"a second name of a file elsewhere as the lock", kRun, "muCodePreGenFile5",
       [](const std::string& path, const std::string& elsewhere) {
         WriteFile(elsewhere + "victim", "");
         ASSERT_EQ(link((elsewhere + "victim").c_str(), path.c_str()), 0);
       },
       1, kLockFile, kTwoNames, ""},
      {"a code list file that others may read", kRun, "Codes5.lst",
       [](const std::string& path, const std::string&) {
         WriteFile(path, Record("12345"));
         ASSERT_EQ(chmod(path.c_str(), 0664), 0);
       },
       1, kCodeFile, "права 0664 открывают его всем пользователям", "&& chmod 0660 '"},
      {"a code list file that others may write, checked", kVerify, "Codes5.lst",
       [](const std::string& path, const std::string&) {
         WriteFile(path, Record("12345"));
         ASSERT_EQ(chmod(path.c_str(), 0662), 0);
       },
       1, kCodeFile, "права 0662 открывают его всем пользователям", ""},
      {"a lock file that others may open", kRun, "muCodePreGenFile5",
       [](const std::string& path, const std::string&) {
         WriteFile(path, "");
         ASSERT_EQ(chmod(path.c_str(), 0644), 0);
       },
       1, kLockFile, "права 0644 открывают его всем пользователям", "&& chmod 0660 '"},
      {"a regular file", kRun, "Codes5.lst",
       [](const std::string& path, const std::string&) {
         WriteFile(path, Record("12345") + Record("67890"));
       },
       0, "", "", ""},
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
    const std::string planted_state = StateOf(path);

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
    EXPECT_NE(run.err.find(c.refusal + path + ": " + c.reason + "\n"), std::string::npos)
        << run.err;
    if (!c.advice.empty()) {
      EXPECT_NE(run.err.find(c.advice), std::string::npos) << run.err;
    }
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
    EXPECT_EQ(StateOf(path), planted_state);
  }
}

// A file of the shared folder that its owner closed to the group (chmod 600),
// met by another operator's run: the system's reason first, as for every
// failure to open the file, then the file, its owner and mode, and the
// commands that give the group its rights back.
TEST(SharedFolderFilesTest, AFileClosedToTheGroupIsNamedWithItsOwnerAndModeAndTheRemedy) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  const group* operators = getgrgid(nobody->pw_gid);
  ASSERT_NE(operators, nullptr);
  const std::string group_name = operators->gr_name;
  const uid_t nobody_uid = nobody->pw_uid;
  const gid_t nobody_gid = nobody->pw_gid;
  struct Case {
    const char* name;
    const char* closed;      // the file root closed to the group
    std::string first_line;  // the message's first line
  };
  const Case cases[] = {
      {"the code list file", "Codes5.lst", "Permission denied"},
      {"the lock file", "muCodePreGenFile5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The shared folder, its group the operators' (here nobody's own).
    ASSERT_EQ(chown(dir.path().c_str(), 0, nobody_gid), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 02770), 0);
    const std::string program = InstallProgram(dir);
    for (const char* name : {"Codes5.lst", "muCodePreGenFile5"}) {
      const std::string file = dir.File(name);
      WriteFile(file, std::string(name) == "Codes5.lst" ? Record("12345") : "");
      ASSERT_EQ(chown(file.c_str(), 0, nobody_gid), 0);
      ASSERT_EQ(chmod(file.c_str(), std::string(name) == c.closed ? 0600 : 0660), 0);
    }
    const std::string path = dir.File(c.closed);
    const std::string refusal = std::string(c.closed) == "Codes5.lst"
                                    ? "Не удалось открыть файл кодов "
                                    : "Не удалось открыть файл блокировки ";

    BackgroundProcess run(
        "/usr/bin/setpriv",
        {"--reuid=" + std::to_string(nobody_uid), "--regid=" + std::to_string(nobody_gid),
         "--clear-groups", program, "5", "/local", "1"},
        LocalOnly(dir));
    run.Type("\n\n");
    run.CloseInput();
    ASSERT_EQ(run.WaitAtMost(30000), 1) << run.out << run.err;
    const std::string named = refusal + path + ": Permission denied\n";
    const size_t at = run.err.find(named);
    ASSERT_NE(at, std::string::npos) << run.err;
    if (!c.first_line.empty()) {
      // The line before the one that names the file.
      const std::string before = run.err.substr(0, at);
      const size_t start = before.size() < 2 ? 0 : before.rfind('\n', before.size() - 2);
      EXPECT_EQ(before.substr(start == std::string::npos ? 0 : start + 1), c.first_line + "\n")
          << run.err;
    }
    const std::string rest = run.err.substr(at + named.size());
    EXPECT_EQ(rest.rfind("владелец root, группа " + group_name + ", права 0600.\n", 0), 0u)
        << run.err;
    EXPECT_NE(rest.find("chgrp " + group_name + " '" + path + "' && chmod 0660 '" + path + "'"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("Reading "), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(dir.File("Codes5.lst")), Record("12345"));
  }
}

}  // namespace
}  // namespace codepregen::test_support
