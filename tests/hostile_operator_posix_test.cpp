// An operator who may write the settings key's folder, and root's run. The
// folder is laid out as a careless administrator might leave it (KALDOR
// root:nogroup 2770, the key root:nogroup 0660), so the member "nobody" may
// replace any file in it. Each row plants something there as that member,
// through setpriv; root then runs the real program on a terminal against a
// real embedded database. Root's run reads no key that someone else could
// have written or put there: it ends before the login, naming the folder,
// and reads, writes, follows or waits on nothing in it.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "tests/database_fixture.h"
#include "tests/terminal.h"

namespace codepregen {
namespace {

using dbtest::DatabaseContent;
using dbtest::DatabaseWorld;
using dbtest::ReadFile;
using dbtest::SettingsKeyFile;
using dbtest::WriteFile;

constexpr char kSecret[] = "root's secret, mode 0640\n";

std::string Replaced(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    for (size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

struct Row {
  const char* name;
  // The key as root leaves it before anything is planted; @DB@ and @DIR@
  // stand for the database and the program's folder.
  const char* key_text;
  // Shell commands of the member, with KEY, DB and VICTIM in the
  // environment, before root's run; empty: nothing planted.
  const char* plant;
};

TEST(HostileOperatorTest, AnOperatorWhoMayWriteTheKeysFolderGainsNothingFromRootsRun) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
  const passwd* member = getpwnam("nobody");
  if (!member) GTEST_SKIP() << "no user nobody";
  const uid_t member_uid = member->pw_uid;
  const gid_t member_gid = member->pw_gid;

  const Row rows[] = {
      {"set-user-ID and set-group-ID key with a payload", "GDB=@DB@\n",
       "printf 'payload\\nGDB=%s\\n' \"$DB\" > \"$KEY.new\"\n"
       "chmod 6770 \"$KEY.new\"\nmv -f \"$KEY.new\" \"$KEY\""},
      {"link to the victim's file in place of the key", "GDB=@DB@\n",
       "ln -s \"$VICTIM\" \"$KEY.new\"\nmv -f \"$KEY.new\" \"$KEY\""},
      {"FIFO in place of the key", "GDB=@DB@\n", "rm -f \"$KEY\"\nmkfifo -m 660 \"$KEY\""},
      {"the member's own key naming another database", "GDB=@DB@\n",
       "printf 'GDB=/tmp/members-own.fdb\\n' > \"$KEY.new\"\nmv -f \"$KEY.new\" \"$KEY\""},
      {"the key as root left it, with other lines and an old CodeGen",
       "; the administrator's comment\nGDB=@DB@\nOther=1\nCodeGen=/old/\n# last line\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DatabaseWorld world;
    DatabaseContent content;
    content.pins = dbtest::RandomPins(5, 50, 31);
    world.Create(content);
    const std::string key = SettingsKeyFile(world.Registry());
    const std::string folder = key.substr(0, key.rfind('/'));
    const std::string victim = world.Folder() + "/secret.txt";
    WriteFile(victim, kSecret);
    ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
    std::string program = world.ProgramDirectory() + "codepregen";
    WriteFile(program, ReadFile(CODEPREGEN_BINARY));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const std::map<std::string, std::string> values = {
        {"@DB@", world.DatabaseFile()}, {"@DIR@", world.ProgramDirectory()}, {"@KEY@", key}};
    WriteFile(key, Replaced(row.key_text, values));
    // The member reaches the folder and may replace what is in it.
    ASSERT_EQ(chmod(world.Folder().c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), 0, member_gid), 0);
    ASSERT_EQ(chmod(folder.c_str(), 02770), 0);
    ASSERT_EQ(chown(key.c_str(), 0, member_gid), 0);
    ASSERT_EQ(chmod(key.c_str(), 0660), 0);

    if (*row.plant) {
      test_support::ChildResult planted = test_support::RunChild(
          "/usr/bin/setpriv",
          {"--reuid=" + std::to_string(member_uid), "--regid=" + std::to_string(member_gid),
           "--clear-groups", "/bin/sh", "-ec", row.plant},
          "", {{"KEY", key}, {"DB", world.DatabaseFile()}, {"VICTIM", victim}});
      ASSERT_EQ(planted.exit_status, 0) << planted.out << planted.err;
    }
    struct stat before;
    ASSERT_EQ(lstat(key.c_str(), &before), 0);
    const std::string key_bytes = S_ISREG(before.st_mode) ? ReadFile(key) : std::string();

    const auto start = std::chrono::steady_clock::now();
    test_support::Terminal session(
        program, {"5"},
        {{"ISC_USER", ""}, {"ISC_PASSWORD", ""}, {"CODEPREGEN_REGISTRY", world.Registry()}});
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.WaitFor("No Data Base")) << session.transcript();
    EXPECT_EQ(session.Finish(), kExitNoSetting) << session.transcript();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    const std::string refusal = "Не удалось прочитать ключ настроек " + key +
                                ": программа запущена от имени root, а папку " + folder +
                                " может изменить не только root (";
    EXPECT_NE(session.transcript().find(refusal), std::string::npos) << session.transcript();
    EXPECT_EQ(session.transcript().find("User name"), std::string::npos) << session.transcript();

    // Whatever was planted, root's run leaves no file in the folder that runs
    // with its rights, and none that holds the victim's text.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().string();
      struct stat st;
      ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
      if (!S_ISREG(st.st_mode)) continue;
      if (st.st_uid == 0) {
        EXPECT_EQ(st.st_mode & 07111, 0u) << name << " has mode " << std::oct << st.st_mode;
      }
      EXPECT_EQ(ReadFile(name).find(kSecret), std::string::npos) << name;
    }
    EXPECT_EQ(ReadFile(victim), kSecret);
    // What stands in the key's place is as the member left it.
    struct stat after;
    ASSERT_EQ(lstat(key.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    if (!key_bytes.empty()) {
      EXPECT_EQ(ReadFile(key), key_bytes);
    }
  }
}

}  // namespace
}  // namespace codepregen
