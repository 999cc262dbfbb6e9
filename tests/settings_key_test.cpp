// The settings key kept in a folder that stands for the registry.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/settings_folder.h"
#include "tests/database_fixture.h"

namespace codepregen {
namespace {

using dbtest::ReadFile;
using dbtest::SettingsKeyFile;
using dbtest::TempDir;
using dbtest::WriteSettingsKey;

// Exercises a settings store whose machine key is a text file under a temporary registry folder.
// The tests write the file directly, open the key through the store, and check what ReadString
// returns or what WriteString leaves on disk. An absent or unacceptable path opens as null, while
// a write that cannot be done throws OsFailure and leaves the disk as it was. A successful write
// puts a new file in place of the old one, built from the lines present at that moment and not
// from those seen at opening.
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
  // The name now exists, but as a folder, and that must still read as an absent key.
  EXPECT_EQ(store->OpenMachineKey(kKey), nullptr);
}

TEST(SettingsKeyTest, ReadsValuesSkippingCommentsAndBlankLines) {
  TempDir registry;
  // Only the first equals sign separates name from value, so the GDB value holds another one.
  // Blanks are trimmed around the name but kept at the start of the value, and the carriage return
  // is dropped.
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
    // A value that is found but empty must overwrite this text, which tells it apart from a value
    // left alone.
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
  EXPECT_NE(store->OpenMachineKey("Software\\KALDOR\\KaldorAdmin"), nullptr);
  // A parent step, a doubled backslash and forward slashes would all lead the file system to the
  // existing file, so they have to be refused by their form. The shorter path stops at a folder,
  // and the empty one names no key.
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
  // Pins the mode that the replacement file has to take over, whatever the umask was.
  chmod(file.c_str(), 0640);
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  auto key = MakeFolderSettingsStore(registry.path())->OpenMachineKey(kKey);
  ASSERT_NE(key, nullptr);
  key->WriteString("CodeGen", "/opt/codepregen/");
  // Two lines differ only in the case of the name; one write replaces the first and drops the
  // second, so no stale value is left.
  EXPECT_EQ(ReadFile(file), "; comment stays\nGDB=db.fdb\nCodeGen=/opt/codepregen/\nOther=1\n");
  std::string value;
  // The same key object must see its own write, and under another spelling of the name.
  ASSERT_TRUE(key->ReadString("codegen", &value));
  EXPECT_EQ(value, "/opt/codepregen/");

  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // The old file keeps its inode until the rename, so a changed number proves replacement and not
  // an edit in place.
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file is renamed over the old one";
  EXPECT_EQ(after.st_mode & 07777, 0640u);

  // A value the file does not have yet goes to its end; lines another writer
  // added since the key was opened survive.
  dbtest::WriteFile(file, ReadFile(file) + "Added=later\n");
  // The key object predates the Added line, which survives only if the write reads the file again.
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
  EXPECT_EQ(testing::RunChild("/bin/ls", {"-A", folder}, "").out, "KaldorAdmin\n");
}

TEST(SettingsKeyTest, WriteFailureIsAnOsFailureAndLeavesTheFile) {
  // Root could write in spite of the folder's mode, so the test has to run as another user; when
  // the call returns true, nothing is left to do here.
  if (dbtest::RerunCurrentTestAsNobody()) return;
  TempDir registry;
  const std::string file = SettingsKeyFile(registry.path());
  WriteSettingsKey(registry.path(), "GDB=db.fdb\n");
  auto key = MakeFolderSettingsStore(registry.path())->OpenMachineKey(kKey);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Location(), file);
  std::string folder = file.substr(0, file.rfind('/'));
  // The write makes a new file and renames it, which takes write permission on the folder and not
  // just on the file.
  chmod(folder.c_str(), 0555);
  EXPECT_THROW(key->WriteString("CodeGen", "/x/"), OsFailure);
  // Restored so that the folder's entries can be removed again.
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
  // A write to a vanished key reports failure and does not create a file holding only the new
  // value.
  EXPECT_THROW(key->WriteString("CodeGen", "/x/"), OsFailure);
  struct stat info;
  EXPECT_NE(stat(file.c_str(), &info), 0);
}

TEST(SettingsKeyTest, ValuesThatWouldBreakTheLineFormatAreRefused) {
  TempDir registry;
  WriteSettingsKey(registry.path(), "GDB=db.fdb\n");
  auto key = MakeFolderSettingsStore(registry.path())->OpenMachineKey(kKey);
  ASSERT_NE(key, nullptr);
  // The line break inside the value would start a line of its own and so plant another GDB entry.
  EXPECT_THROW(key->WriteString("CodeGen", "/x/\nGDB=/evil.fdb"), OsFailure);
  // Since lines split at the first equals sign, this name would come back as A, with B=x as its
  // value.
  EXPECT_THROW(key->WriteString("A=B", "x"), OsFailure);
  EXPECT_EQ(ReadFile(SettingsKeyFile(registry.path())), "GDB=db.fdb\n");
}

TEST(SettingsKeyTest, SystemStoreFollowsTheRegistryVariable) {
  TempDir registry;
  WriteSettingsKey(registry.path(), "GDB=from-variable.fdb\n");
  const char* saved = getenv(kRegistryFolderVariable);
  // An owned copy, because changing the environment may invalidate the pointer from getenv.
  std::string saved_value = saved ? saved : "";
  setenv(kRegistryFolderVariable, registry.path().c_str(), 1);
  auto store = MakeSystemSettingsStore();
  if (saved) {
    setenv(kRegistryFolderVariable, saved_value.c_str(), 1);
  } else {
    unsetenv(kRegistryFolderVariable);
  }
  // The variable already has its former state here, so the key is found only if the store kept the
  // folder it read when it was made.
  auto key = store->OpenMachineKey(kKey);
  ASSERT_NE(key, nullptr);
  std::string value;
  ASSERT_TRUE(key->ReadString("GDB", &value));
  EXPECT_EQ(value, "from-variable.fdb");
}

}  // namespace
}  // namespace codepregen
