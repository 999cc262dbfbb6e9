// The one opener of the POSIX layer: what it returns, what it refuses, and
// the one failure type every refusal and system error comes as, with what
// its callers decide on (the error number, the kind of thing refused).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>
#include <memory>
#include <string>

#include "platform/failure.h"
#include "platform/platform.h"
#include "platform/regular_file_posix.h"
#include "tests/test_support.h"

namespace codepregen::test_support {
namespace {

constexpr char kRefusal[] = "Не удалось открыть файл проверки ";

FileOpening Rules(bool create, bool shared) {
  FileOpening how;
  how.access = O_RDONLY;
  how.create = create;
  how.mode = 0660;
  how.shared = shared;
  how.refusal = kRefusal;
  return how;
}

TEST(RegularFileTest, OpensMakesOrLeavesMissingWithoutAFailure) {
  TempDir dir;
  const std::string path = dir.File("file");
  {
    OpenedFile opened = OpenRegularFile(path, Rules(false, true));
    EXPECT_FALSE(opened.fd);
    EXPECT_FALSE(opened.created);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "made although not asked to";
  }
  const mode_t old_mask = umask(077);
  OpenedFile made = OpenRegularFile(path, Rules(true, true));
  umask(old_mask);
  ASSERT_TRUE(made.fd);
  EXPECT_TRUE(made.created);
  struct stat st;
  ASSERT_EQ(fstat(made.fd.get(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u) << "the umask decided the mode";
  // Blocking again, as a regular file's callers expect.
  EXPECT_EQ(fcntl(made.fd.get(), F_GETFL) & O_NONBLOCK, 0);

  OpenedFile again = OpenRegularFile(path, Rules(true, true));
  ASSERT_TRUE(again.fd);
  EXPECT_FALSE(again.created);
}

TEST(RegularFileTest, EveryRefusalIsAFileFailureThatSaysWhatWasFound) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& elsewhere)> make;
    bool shared;
    mode_t found;        // the type the failure reports, 0 for none
    std::string reason;  // the start of the reason
  } cases[] = {
      {"a symbolic link",
       [](const std::string& path, const std::string& elsewhere) {
         WriteFile(elsewhere + "target", "x");
         ASSERT_EQ(symlink((elsewhere + "target").c_str(), path.c_str()), 0);
       },
       false, S_IFLNK, "это символическая ссылка, а не обычный файл"},
      {"a FIFO",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0660), 0);
       },
       false, S_IFIFO, "это именованный канал, а не обычный файл"},
      {"a folder",
       [](const std::string& path, const std::string&) { ASSERT_EQ(mkdir(path.c_str(), 0770), 0); },
       false, S_IFDIR, "это папка, а не обычный файл"},
      {"a second name, shared",
       [](const std::string& path, const std::string& elsewhere) {
         WriteFile(elsewhere + "target", "x");
         ASSERT_EQ(link((elsewhere + "target").c_str(), path.c_str()), 0);
       },
       true, 0, "у файла 2 имени (жёсткие ссылки)"},
      {"open to others, shared",
       [](const std::string& path, const std::string&) {
         WriteFile(path, "x");
         ASSERT_EQ(chmod(path.c_str(), 0604), 0);
       },
       true, 0, "права 0604 открывают его всем пользователям"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir elsewhere;
    const std::string path = dir.File("file");
    c.make(path, elsewhere.path());
    try {
      OpenRegularFile(path, Rules(false, c.shared));
      ADD_FAILURE() << "opened";
    } catch (const FileFailure& failure) {
      EXPECT_EQ(failure.Error(), 0);
      EXPECT_EQ(failure.Found(), c.found);
      EXPECT_EQ(failure.Reason().rfind(c.reason, 0), 0u) << failure.Reason();
      // One line; the administrator's advice, when there is one, is the hint.
      EXPECT_EQ(failure.Message(), kRefusal + path + ": " + failure.Reason());
      EXPECT_EQ(failure.Hint().empty(), !c.shared) << failure.Hint();
    }
  }
}

// The advice for a shared file the system refused fits the reason: the mode
// and group for a permission, the inode flag for an immutable or
// append-only file, the mount for a read-only file system; nothing beyond
// the system's text for other reasons.
TEST(RegularFileTest, TheAdviceForARefusedSharedFileFitsTheReason) {
  TempDir dir;
  const std::string path = dir.File("Codes5.lst");
  WriteFile(path, "x");
  ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const std::string quoted = "'" + path + "'";
  struct Case {
    const char* name;
    int error;
    FileProtection protection;
    std::vector<std::string> says;
    std::vector<std::string> never;
  } cases[] = {
      {"closed to the group", EACCES, {}, {"chgrp ", "&& chmod 0660 " + quoted}, {"chattr"}},
      {"immutable",
       EPERM,
       {true, false},
       {"chattr +i", "chattr -i " + quoted, "lsattr " + quoted},
       {"chmod", "remount"}},
      {"append-only", EPERM, {false, true}, {"chattr +a", "chattr -a " + quoted}, {"chmod"}},
      {"refused by a policy",
       EPERM,
       {},
       {"Operation not permitted", "lsattr " + quoted, "SELinux"},
       {"chmod"}},
      {"a read-only file system",
       EROFS,
       {},
       {"только для чтения", "findmnt -T " + quoted, "remount,rw"},
       {"chmod", "chattr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string advice = RefusedFileAdvice(path, c.error, st, c.protection);
    // Whose the file is and how it is set, then the remedy on a line of its own.
    const std::string first_line = advice.substr(0, advice.find('\n'));
    EXPECT_EQ(first_line.rfind("владелец ", 0), 0u) << advice;
    const std::string mode = "права 0660.";
    ASSERT_GT(first_line.size(), mode.size()) << advice;
    EXPECT_EQ(first_line.substr(first_line.size() - mode.size()), mode) << advice;
    EXPECT_NE(advice.find('\n'), std::string::npos) << advice;
    for (const std::string& text : c.says) {
      EXPECT_NE(advice.find(text), std::string::npos) << text << "\n" << advice;
    }
    for (const std::string& text : c.never) {
      EXPECT_EQ(advice.find(text), std::string::npos) << text << "\n" << advice;
    }
  }
  for (int error : {ENOENT, EIO, ENOSPC}) {
    EXPECT_EQ(RefusedFileAdvice(path, error, st, {}), "") << error;
  }
}

// The rules of the shared folder are for its files: the same file is taken
// when the caller does not share it (the settings key may be 0644 and have
// another name).
TEST(RegularFileTest, NamesAndOthersPermissionsMatterOnlyForSharedFiles) {
  TempDir dir;
  const std::string path = dir.File("file");
  WriteFile(path, "x");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(link(path.c_str(), dir.File("other").c_str()), 0);
  EXPECT_TRUE(OpenRegularFile(path, Rules(false, false)).fd);
  EXPECT_THROW(OpenRegularFile(path, Rules(false, true)), FileFailure);
}

TEST(RegularFileTest, ASystemErrorCarriesItsNumberAndThePath) {
  TempDir dir;
  const std::string path = dir.File("missing-folder/file");
  try {
    OpenRegularFile(path, Rules(true, true));
    ADD_FAILURE() << "opened";
  } catch (const FileFailure& failure) {
    EXPECT_EQ(failure.Error(), ENOENT);
    EXPECT_EQ(failure.Found(), 0u);
    EXPECT_EQ(failure.Message(), kRefusal + path + ": " + std::strerror(ENOENT));
  }
}

// A code list file whose reading fails: the system's text, then which file.
// /proc/self/mem is a regular file whose first page, unmapped, cannot be
// read.
TEST(RegularFileTest, AReadThatFailsNamesTheCodeListFile) {
  std::unique_ptr<File> file = SystemPlatform().files->OpenExistingForReading("/proc/self/mem");
  ASSERT_NE(file, nullptr);
  char byte;
  try {
    file->ReadAt(0, &byte, 1);
    ADD_FAILURE() << "read the first page of the address space";
  } catch (const OsFailure& failure) {
    const std::string reason = std::strerror(EIO);
    EXPECT_EQ(failure.Message(),
              reason + "\nНе удалось прочитать файл кодов /proc/self/mem: " + reason);
  }
}

}  // namespace
}  // namespace codepregen::test_support
