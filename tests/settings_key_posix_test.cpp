// The settings key kept in a folder that stands for the registry.
#include <sys/stat.h>
#include <sys/types.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/failure.h"
#include "platform/settings_folder.h"
#include "tests/database_fixture.h"

namespace codepregen {
namespace {

using dbtest::ReadFile;
using dbtest::SettingsKeyFile;
using dbtest::TempDir;
using dbtest::WriteSettingsKey;

// Drives a settings store that keeps a machine key as a text file of name=value lines, in folders
// named after the parts of the key path. The tests lay out a temporary registry folder, open the
// key through the store, and compare the values read or the file's bytes, mode, group and inode
// with what is expected. Opening gives null when there is no key, but OsFailure when a link or a
// FIFO stands in its place. Writing reads the file afresh and renames a new one over it, so many
// tests turn on what happens between opening and writing.
constexpr char kKey[] = "Software\\KALDOR\\KaldorAdmin";

TEST(SettingsKeyTest, OpeningDoesNotCreateTheKey) {
  TempDir registry;
  auto store = MakeFolderSettingsStore(registry.path());
  EXPECT_EQ(store->OpenMachineKey(kKey), nullptr);
  struct stat info;
  EXPECT_NE(stat(SettingsKeyFile(registry.path()).c_str(), &info), 0)
      << "the key file must not be created by opening";
  // A folder where the key's file should be is no key either.
  dbtest::MakeFolders(SettingsKeyFile(registry.path()));
  // A folder counts as a missing key and gives null, unlike a link or a FIFO in the same place,
  // which makes opening throw.
  EXPECT_EQ(store->OpenMachineKey(kKey), nullptr);
}

// A line splits at its first equals sign. The name loses the blanks around it, while the value
// keeps its leading blank and any later equals sign but not the carriage return: "  GDB =
// server:/data/kaldor.fdb=x\r\n" gives GDB and " server:/data/kaldor.fdb=x".
TEST(SettingsKeyTest, ReadsValuesSkippingCommentsAndBlankLines) {
  TempDir registry;
  WriteSettingsKey(registry.path(),
                   "; the administration side writes this key\n"
                   "# GDB=commented.fdb\n"
                   "\n"
                   "  GDB = server:/data/kaldor.fdb=x\r\n"
                   "Empty=\n"
                   "Пути=Привет\n"
                   "no equals sign here\n");
  auto store = MakeFolderSettingsStore(registry.path());
  auto key = store->OpenMachineKey(kKey);
  ASSERT_NE(key, nullptr);
  struct Case {
    const char* name;
    bool found;
    const char* value;
  } cases[] = {
      {"GDB", true, " server:/data/kaldor.fdb=x"},  // value kept as written
      {"gdb", true, " server:/data/kaldor.fdb=x"},  // names ignore case
      {"Empty", true, ""},
      {"Пути", true, "Привет"},
      {"CodeGen", false, ""},
      {"no equals sign here", false, ""},
      {"# GDB", false, ""},
  };
  for (const Case& c : cases) {
    // The marker shows that an empty value is really stored, since for Empty the string has to
    // change to nothing. For names that are not found its content is not checked.
    std::string value = "untouched";
    EXPECT_EQ(key->ReadString(c.name, &value), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.name;
    }
  }
}

TEST(SettingsKeyTest, KeyPathMapsToNestedFoldersAndRejectsEscapes) {
  TempDir registry;
  WriteSettingsKey(registry.path(), "GDB=x\n");
  auto store = MakeFolderSettingsStore(registry.path());
  auto key = store->OpenMachineKey("Software\\KALDOR\\KaldorAdmin");
  ASSERT_NE(key, nullptr);
  // Where a missing key would be is where an existing one is found.
  EXPECT_EQ(store->KeyLocation("Software\\KALDOR\\KaldorAdmin"), key->Location());
  EXPECT_EQ(store->KeyLocation("Software\\KALDOR\\KaldorAdmin"),
            registry.path() + "/HKEY_LOCAL_MACHINE/Software/KALDOR/KaldorAdmin");
  // The first three paths would reach the existing file if they were simply joined to the folder,
  // so null shows that they are refused and not just missed. The fourth ends at a folder above the
  // key's file, and the last names nothing.
  for (const char* path :
       {"Software\\KALDOR\\..\\KALDOR\\KaldorAdmin", "Software\\\\KALDOR\\KaldorAdmin",
        "Software/KALDOR/KaldorAdmin", "Software\\KALDOR", ""}) {
    EXPECT_EQ(store->OpenMachineKey(path), nullptr) << path;
  }
}

TEST(SettingsKeyTest, WritingReplacesTheFileAndKeepsItsOtherLines) {
  TempDir registry;
  const std::string file = SettingsKeyFile(registry.path());
  WriteSettingsKey(registry.path(),
                   "; comment stays\nGDB=db.fdb\ncodegen=/old/\nCODEGEN=/older/\nOther=1\n");
  // The mode is set outright so that the check after the write does not depend on the umask the
  // file was made under.
  chmod(file.c_str(), 0640);
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  auto key = MakeFolderSettingsStore(registry.path())->OpenMachineKey(kKey);
  ASSERT_NE(key, nullptr);
  key->WriteString("CodeGen", "/opt/codepregen/");
  // Names ignore case, so codegen and CODEGEN are one value: the write folds both lines into one,
  // at the place of the first and in the caller's spelling.
  EXPECT_EQ(ReadFile(file), "; comment stays\nGDB=db.fdb\nCodeGen=/opt/codepregen/\nOther=1\n");
  std::string value;
  ASSERT_TRUE(key->ReadString("codegen", &value));
  EXPECT_EQ(value, "/opt/codepregen/");

  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // Both files exist until the rename, so they cannot share an inode number; an edit in place
  // would have kept the old one.
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file is renamed over the old one";
  EXPECT_EQ(after.st_mode & 07777, 0640u);

  // A value the file does not have yet goes to its end; lines another writer
  // added since the key was opened survive.
  dbtest::WriteFile(file, ReadFile(file) + "Added=later\n");
  // This key was opened before the Added line came, so writing back lines remembered from opening
  // would lose it.
  key->WriteString("New", "v");
  EXPECT_EQ(ReadFile(file),
            "; comment stays\nGDB=db.fdb\nCodeGen=/opt/codepregen/\nOther=1\n"
            "Added=later\nNew=v\n");
  // No temporary file is left behind.
  auto reopened = MakeFolderSettingsStore(registry.path())->OpenMachineKey(kKey);
  ASSERT_NE(reopened, nullptr);
  ASSERT_TRUE(reopened->ReadString("New", &value));
  EXPECT_EQ(value, "v");
  std::string folder = file.substr(0, file.rfind('/'));
  // With -A dot files are listed as well, so a leftover under a hidden name would show up beside
  // the key.
  EXPECT_EQ(test_support::RunChild("/bin/ls", {"-A", folder}, "").out, "KaldorAdmin\n");
}

TEST(SettingsKeyTest, WriteFailureIsAnOsFailureAndLeavesTheFile) {
  // Permission bits do not hold root back, so the failure below needs an ordinary user. A true
  // return ends the test in this process.
  if (dbtest::RerunCurrentTestAsNobody()) return;
  TempDir registry;
  const std::string file = SettingsKeyFile(registry.path());
  WriteSettingsKey(registry.path(), "GDB=db.fdb\n");
  auto key = MakeFolderSettingsStore(registry.path())->OpenMachineKey(kKey);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Location(), file);
  std::string folder = file.substr(0, file.rfind('/'));
  // Without write permission on the folder no file can be created in it or renamed over the key,
  // whatever the mode of the key's own file.
  chmod(folder.c_str(), 0555);
  EXPECT_THROW(key->WriteString("CodeGen", "/x/"), OsFailure);
  // Entries of the folder cannot be removed until it is writable again.
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(ReadFile(file), "GDB=db.fdb\n");
}

TEST(SettingsKeyTest, KeyRemovedAfterOpeningIsNotRecreatedByWriting) {
  TempDir registry;
  const std::string file = SettingsKeyFile(registry.path());
  WriteSettingsKey(registry.path(), "GDB=db.fdb\n");
  auto key = MakeFolderSettingsStore(registry.path())->OpenMachineKey(kKey);
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(unlink(file.c_str()), 0);
  // The open key object is not enough to bring the file back: writing needs the file to be there
  // still.
  EXPECT_THROW(key->WriteString("CodeGen", "/x/"), OsFailure);
  struct stat info;
  EXPECT_NE(stat(file.c_str(), &info), 0);
}

TEST(SettingsKeyTest, ValuesThatWouldBreakTheLineFormatAreRefused) {
  TempDir registry;
  WriteSettingsKey(registry.path(), "GDB=db.fdb\n");
  auto key = MakeFolderSettingsStore(registry.path())->OpenMachineKey(kKey);
  ASSERT_NE(key, nullptr);
  // Written as it stands, this value would end its line early and add a second GDB line.
  EXPECT_THROW(key->WriteString("CodeGen", "/x/\nGDB=/evil.fdb"), OsFailure);
  // The line A=B=x would read back as the name A with the value B=x, because the first equals sign
  // splits it.
  EXPECT_THROW(key->WriteString("A=B", "x"), OsFailure);
  EXPECT_EQ(ReadFile(SettingsKeyFile(registry.path())), "GDB=db.fdb\n");
}

// What an operator who may write the key's folder can put in the key's place:
// something to follow, something to wait on, something to run with the
// writer's rights. Planted before the key is opened, or between opening and
// writing (when the program is connecting).
TEST(SettingsKeyTest, WhatIsPlantedInTheKeysPlaceIsNeitherFollowedNorWaitedOnNorMadeSetuid) {
  constexpr char kSecret[] = "victim's secret line\n";
  enum class Planted { kLinkToVictim, kFifo, kSetuidFile };
  struct Case {
    const char* name;
    Planted planted;
    // Chooses the call that meets the planted thing: OpenMachineKey when true, or WriteString on a
    // key opened while the plain file was still there.
    bool before_opening;
  } cases[] = {
      {"link to the victim's file, before opening", Planted::kLinkToVictim, true},
      {"link to the victim's file, before writing", Planted::kLinkToVictim, false},
      {"FIFO, before opening", Planted::kFifo, true},
      {"FIFO, before writing", Planted::kFifo, false},
      {"set-user-ID file, before writing", Planted::kSetuidFile, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir registry;
    // The victim lives outside the registry folder, so the scan of the key's folder finds its text
    // only if a write has copied it there.
    TempDir elsewhere;
    const std::string file = SettingsKeyFile(registry.path());
    const std::string folder = file.substr(0, file.rfind('/'));
    const std::string victim = elsewhere.File("secret.txt");
    dbtest::WriteFile(victim, kSecret);
    ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
    WriteSettingsKey(registry.path(), "GDB=db.fdb\n");
    // The key's file goes first because symlink and mkfifo fail on a name that exists. A failed
    // ASSERT in here leaves only the lambda, not the test.
    auto plant = [&] {
      ASSERT_EQ(unlink(file.c_str()), 0);
      switch (c.planted) {
        case Planted::kLinkToVictim:
          ASSERT_EQ(symlink(victim.c_str(), file.c_str()), 0);
          break;
        case Planted::kFifo:
          ASSERT_EQ(mkfifo(file.c_str(), 0660), 0);
          break;
        case Planted::kSetuidFile:
          dbtest::WriteFile(file, "payload\nGDB=db.fdb\n");
          // The mode is set after the text is written, since writing to a file can clear its
          // set-ID bits.
          ASSERT_EQ(chmod(file.c_str(), 06770), 0);
          break;
      }
    };
    auto store = MakeFolderSettingsStore(registry.path());
    std::unique_ptr<SettingsKey> key;
    if (c.before_opening) {
      plant();
      // Opening must throw and not return null, so that a planted thing is not taken for a missing
      // key. A blocking open of the FIFO would wait for a writer, so coming back at all is part of
      // the check.
      try {
        key = store->OpenMachineKey(kKey);
        ADD_FAILURE() << "opened";
      } catch (const OsFailure& failure) {
        // Searching with rfind from position 0 tests for a prefix, which leaves the system's
        // reason after the colon open.
        EXPECT_EQ(failure.Message().rfind("Не удалось прочитать ключ настроек " + file + ": ", 0),
                  0u)
            << failure.Message();
      }
    } else {
      key = store->OpenMachineKey(kKey);
      ASSERT_NE(key, nullptr);
      plant();
      if (c.planted == Planted::kSetuidFile) {
        key->WriteString("CodeGen", "/opt/codepregen/");
      } else {
        EXPECT_THROW(key->WriteString("CodeGen", "/opt/codepregen/"), OsFailure);
      }
    }
    EXPECT_EQ(ReadFile(victim), kSecret);
    // Nothing in the key's folder holds the victim's text or carries more
    // than read and write permissions.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().string();
      struct stat st;
      // lstat looks at the link itself, where stat would report the mode of the victim it points
      // to.
      ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
      // Reading these would go wrong: the link leads to the victim's own text, and a FIFO without
      // a writer would block.
      if (S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode)) continue;  // what was planted
      // The mask 07111 covers set-user-ID, set-group-ID, the sticky bit and the three execute
      // bits.
      EXPECT_EQ(st.st_mode & 07111, 0u) << name << " mode " << std::oct << st.st_mode;
      EXPECT_EQ(ReadFile(name).find(kSecret), std::string::npos) << name;
    }
    if (c.planted == Planted::kSetuidFile) {
      // The planted file is a regular one, so it is taken as the key and its lines are kept, even
      // payload, which has no equals sign.
      EXPECT_EQ(ReadFile(file), "payload\nGDB=db.fdb\nCodeGen=/opt/codepregen/\n");
      struct stat st;
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      // Of 06770 only read and write permissions survive: 06770 & 0666 is 0660.
      EXPECT_EQ(st.st_mode & 07777, 0660u);
    }
  }
}

TEST(SettingsKeyTest, TheRewrittenKeyKeepsTheGroupOfTheKeyItReplaces) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file another group needs root here";
  const group* other = getgrnam("nogroup");
  if (!other) GTEST_SKIP() << "no group nogroup";
  TempDir registry;
  const std::string file = SettingsKeyFile(registry.path());
  WriteSettingsKey(registry.path(), "GDB=db.fdb\n");
  // The group is made to differ from the one a new file would normally get here, so it can only
  // match later if the write carries it over.
  ASSERT_EQ(chown(file.c_str(), 0, other->gr_gid), 0);
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  auto key = MakeFolderSettingsStore(registry.path())->OpenMachineKey(kKey);
  ASSERT_NE(key, nullptr);
  key->WriteString("CodeGen", "/opt/codepregen/");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, other->gr_gid) << "the operators' group would lose the key";
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SettingsKeyTest, SystemStoreFollowsTheRegistryVariable) {
  TempDir registry;
  WriteSettingsKey(registry.path(), "GDB=from-variable.fdb\n");
  const char* saved = getenv(kRegistryFolderVariable);
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  std::string saved_value = saved ? saved : "";
  setenv(kRegistryFolderVariable, registry.path().c_str(), 1);
  auto store = MakeSystemSettingsStore();
  // The variable is put back before the key is opened, so the store must have taken its folder
  // when it was made. Unset and empty are kept apart, hence the two branches.
  if (saved) {
    setenv(kRegistryFolderVariable, saved_value.c_str(), 1);
  } else {
    unsetenv(kRegistryFolderVariable);
  }
  auto key = store->OpenMachineKey(kKey);
  ASSERT_NE(key, nullptr);
  std::string value;
  ASSERT_TRUE(key->ReadString("GDB", &value));
  EXPECT_EQ(value, "from-variable.fdb");
}

// --- A run as root ----------------------------------------------------------

// The real place of |path|, which a store for root names in its messages.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> real(realpath(path.c_str(), nullptr), std::free);
  return real ? real.get() : path;
}

TEST(SettingsKeyForRootTest, TakesOnlyAKeyThatRootAloneCouldHaveWrittenOrPutThere) {
  if (geteuid() != 0) GTEST_SKIP() << "files of root and of another user need root here";
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  enum class Target { kKey, kKeyFolder, kRegistry, kAboveRegistry };
  struct Case {
    const char* name;
    Target target;
    bool to_nobody;  // else only the mode changes
    mode_t mode;
    // Empty: the key is read. Else the refused thing, as the sentence
    // names it: "ключ", or "папка"/"папку" and its path.
    const char* refused;
  } cases[] = {
      {"root's key, group and others read", Target::kKey, false, 0644, ""},
      {"the group may write the key", Target::kKey, false, 0660,
       "ключ может изменить не только root"},
      {"others may write the key", Target::kKey, false, 0642, "ключ может изменить не только root"},
      {"the key is another user's", Target::kKey, true, 0640, "ключ принадлежит не root"},
      {"the key's folder is another user's", Target::kKeyFolder, true, 0755,
       "папка @ принадлежит не root"},
      {"the group may write the key's folder", Target::kKeyFolder, false, 0775,
       "папку @ может изменить не только root"},
      {"the registry folder is open to all", Target::kRegistry, false, 0777,
       "папку @ может изменить не только root"},
      {"the registry folder is open to all but sticky", Target::kRegistry, false, 01777, ""},
      {"a folder above the registry is another user's", Target::kAboveRegistry, true, 0755,
       "папка @ принадлежит не root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    const std::string registry = base.File("registry");
    WriteSettingsKey(registry, "GDB=roots.fdb\n");
    const std::string file = SettingsKeyFile(registry);
    std::string target;
    switch (c.target) {
      case Target::kKey:
        target = file;
        break;
      case Target::kKeyFolder:
        target = file.substr(0, file.rfind('/'));
        break;
      case Target::kRegistry:
        target = registry;
        break;
      case Target::kAboveRegistry:
        target = base.path().substr(0, base.path().size() - 1);
        break;
    }
    if (c.to_nobody) {
      ASSERT_EQ(chown(target.c_str(), nobody->pw_uid, static_cast<gid_t>(-1)), 0);
    }
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    const std::string before = ReadFile(file);

    auto store = MakeFolderSettingsStore(registry, KeyWriters::kRootAlone);
    if (!*c.refused) {
      auto key = store->OpenMachineKey(kKey);
      ASSERT_NE(key, nullptr);
      std::string value;
      ASSERT_TRUE(key->ReadString("GDB", &value));
      EXPECT_EQ(value, "roots.fdb");
      EXPECT_EQ(key->Location(), RealPath(file));
      // Root records CodeGen in it as before.
      key->WriteString("CodeGen", "/opt/codepregen/");
      EXPECT_EQ(ReadFile(file), "GDB=roots.fdb\nCodeGen=/opt/codepregen/\n");
      continue;
    }
    std::string refused = c.refused;
    const size_t at = refused.find('@');
    if (at != std::string::npos) refused.replace(at, 1, RealPath(target));
    try {
      store->OpenMachineKey(kKey);
      ADD_FAILURE() << "the key was read";
    } catch (const OsFailure& failure) {
      const std::string& message = failure.Message();
      EXPECT_EQ(message.rfind("Не удалось прочитать ключ настроек " + RealPath(file) +
                                  ": программа запущена от имени root, а " + refused + " (",
                              0),
                0u)
          << message;
      struct stat st;
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      EXPECT_NE(message.find(std::string(c.to_nobody ? "владелец nobody" : "владелец root") +
                             ", группа "),
                std::string::npos)
          << message;
      EXPECT_NE(message.find(std::string(", права ") + mode + "). "), std::string::npos) << message;
    }
    EXPECT_EQ(ReadFile(file), before);
    // Back to root's, so that the folder can be removed.
    if (c.to_nobody) {
      ASSERT_EQ(chown(target.c_str(), 0, static_cast<gid_t>(-1)), 0);
    }
  }
}

TEST(SettingsKeyForRootTest, AKeyReachedThroughALinkIsReadWhereItReallyIs) {
  if (geteuid() != 0) GTEST_SKIP() << "the check for root runs only as root";
  // A link in a folder anyone may write leads to root's registry: what is
  // checked and read is root's registry itself, whatever the link is changed
  // to afterwards.
  TempDir base;
  const std::string registry = base.File("registry");
  WriteSettingsKey(registry, "GDB=roots.fdb\n");
  const std::string open = base.File("open");
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  const std::string link = open + "/registry";
  ASSERT_EQ(symlink(registry.c_str(), link.c_str()), 0);
  auto key = MakeFolderSettingsStore(link, KeyWriters::kRootAlone)->OpenMachineKey(kKey);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Location(), RealPath(SettingsKeyFile(registry)));
  // Another registry put behind the link after the key was opened: the
  // value goes into root's key all the same.
  TempDir other;
  WriteSettingsKey(other.path(), "GDB=other.fdb\n");
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink(other.path().c_str(), link.c_str()), 0);
  key->WriteString("CodeGen", "/opt/codepregen/");
  EXPECT_EQ(ReadFile(SettingsKeyFile(registry)), "GDB=roots.fdb\nCodeGen=/opt/codepregen/\n");
  EXPECT_EQ(ReadFile(SettingsKeyFile(other.path())), "GDB=other.fdb\n");
}

TEST(SettingsKeyForRootTest, TheSystemStoreOfARunAsRootRefusesAnotherUsersKey) {
  if (geteuid() != 0) GTEST_SKIP() << "the check for root runs only as root";
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  // CODEPREGEN_REGISTRY kept by "su" or "sudo -E" from another user's
  // session, naming that user's key.
  TempDir registry;
  WriteSettingsKey(registry.path(), "GDB=/tmp/someone-elses.fdb\n");
  const std::string file = SettingsKeyFile(registry.path());
  ASSERT_EQ(chown(file.c_str(), nobody->pw_uid, static_cast<gid_t>(-1)), 0);
  const char* saved = getenv(kRegistryFolderVariable);
  std::string saved_value = saved ? saved : "";
  setenv(kRegistryFolderVariable, registry.path().c_str(), 1);
  auto store = MakeSystemSettingsStore();
  if (saved) {
    setenv(kRegistryFolderVariable, saved_value.c_str(), 1);
  } else {
    unsetenv(kRegistryFolderVariable);
  }
  try {
    store->OpenMachineKey(kKey);
    ADD_FAILURE() << "root's run read another user's key";
  } catch (const OsFailure& failure) {
    EXPECT_NE(failure.Message().find(RealPath(file) +
                                     ": программа запущена от имени root, а ключ принадлежит не "
                                     "root (владелец nobody"),
              std::string::npos)
        << failure.Message();
  }
}

}  // namespace
}  // namespace codepregen
