// A crash of the program leaves no core file: its memory holds the database
// password and the codes. The program runs as a user other than root (so
// that the owner of the files in /proc/PID tells whether it may be dumped) with the core
// size limit raised, in a folder where the kernel would write a core file;
// a process started the same way that is not the program shows that it
// would.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/reliability_support.h"

namespace codepregen::test_support {
namespace {

// The entries of |folder| whose names start with "core".
std::vector<std::string> CoreFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("core", 0) == 0) found.push_back(name);
  }
  return found;
}

std::string Line(const std::string& file, const std::string& start) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(start, 0) == 0) return line;
  }
  return "";
}

TEST(CoreDumpTest, ACrashOfTheProgramLeavesNoCoreFile) {
  // Another user when the test runs as root; the test's own user otherwise.
  std::vector<std::string> as_user;
  uid_t uid = geteuid();
  TempDir dir;
  if (uid == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "running as another user than root needs the user nobody and setpriv";
    }
    uid = nobody->pw_uid;
    as_user = {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
               "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
    ASSERT_EQ(chown(dir.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  const std::string program = InstallProgram(dir);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // In |dir|, with the largest core size this user may have, then |command|.
  auto start = [&](const std::vector<std::string>& command) {
    std::vector<std::string> args = as_user;
    args.insert(
        args.end(),
        {"/bin/sh", "-c", "cd \"$0\" && ulimit -c \"$(ulimit -H -c)\" && exec \"$@\"", dir.path()});
    args.insert(args.end(), command.begin(), command.end());
    const std::string shell = args[0];
    args.erase(args.begin());
    return std::make_unique<BackgroundProcess>(shell, args, LocalOnly(dir));
  };

  // The program, waiting for Enter at the end of a local-mode run.
  auto run = start({program, "5", "/local", "1"});
  run->Type("y\n");
  ASSERT_TRUE(run->WaitForOutput("Stopped. ", 60000)) << run->out << run->err;
  const std::string proc = "/proc/" + std::to_string(run->pid());
  EXPECT_NE(Line(proc + "/status", "Uid:\t" + std::to_string(uid) + "\t"), "")
      << "the program runs as user " << uid;
  struct stat st;
  ASSERT_EQ(stat((proc + "/status").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "the files in /proc/PID of a process that may not be dumped "
                              "belong to root";
  std::istringstream limit(Line(proc + "/limits", "Max core file size"));
  std::string word, soft, hard;
  for (int i = 0; i < 4; ++i) limit >> word;
  limit >> soft >> hard;
  EXPECT_EQ(soft, "0");
  EXPECT_EQ(hard, "0");
  run->Kill(SIGABRT);
  EXPECT_EQ(run->WaitAtMost(30000), -1);
  EXPECT_EQ(run->signal_, SIGABRT);
  EXPECT_EQ(CoreFiles(dir.path()), std::vector<std::string>()) << "the program left a core file";

  // Where the kernel writes core files into the crashing process's folder,
  // a process that is not the program leaves one there.
  const std::string pattern = ReadFile("/proc/sys/kernel/core_pattern");
  if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos) {
    std::cout << "core files go to " << pattern
              << "; only the program's own settings above were checked\n";
    return;
  }
  auto other = start({"/bin/sleep", "60"});
  other->Pump(200);
  other->Kill(SIGABRT);
  other->WaitAtMost(30000);
  EXPECT_EQ(other->signal_, SIGABRT);
  EXPECT_FALSE(CoreFiles(dir.path()).empty())
      << "a process like the program's but without its settings should leave a core file here";
}

}  // namespace
}  // namespace codepregen::test_support
