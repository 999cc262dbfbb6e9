// Appends that fail: a full disk (a file size limit), a code list file that
// cannot be written, a file deleted between two reports. A whole generation
// run with a fast clock, so that it makes hundreds of reports, against real
// files, real limits and the real lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>

#include "generation/generation_run.h"
#include "generation/random_source.h"
#include "tests/platform_fixture.h"
#include "tests/reliability_support.h"

namespace codepregen::test_support {
namespace {

constexpr int kLen = 5;
constexpr size_t kRecord = kLen + 1;

bool IsStatusLine(const std::string& line) {
  StatusFields fields;
  return ReadStatusLine(line, &fields);
}

// A local-mode run of 5-digit codes over a code list file that already holds
// |kInitialRecords| records, with every tick read moving the clock by one
// second, so that a report follows about every 30 accepted codes.
class FailingAppendTest : public FakePlatformTest {
 protected:
  static constexpr int kInitialRecords = 50;

  FailingAppendTest() : random_(&clock_), file_(dir_.File("Codes5.lst")) {
    for (int i = 0; i < kInitialRecords; ++i) {
      char record[kRecord + 1];
      std::snprintf(record, sizeof(record), "%05d", (i * 1999 + 7) % 100000);
      initial_.append(record, kRecord);  // the digits and their zero byte
    }
    WriteFile(file_, initial_);
    clock_.step = 1000;
    state_.CodeLen = kLen;
    state_.GenKeys = "1";
    state_.CodeFileName = file_;
    state_.Codes = CodeTable(platform_.budget);
    state_.Codes.SetCapacity(65536);
    state_.Codes.Append(0);
  }

  void Run(std::function<void()> on_tick) {
    clock_.on_tick = std::move(on_tick);
    GenerateCodes(state_, platform_, random_);
    clock_.on_tick = nullptr;
    ASSERT_TRUE(console_.HasLine("Stopped. "));
  }

  int FailureLines() const {
    int count = 0;
    for (const std::string& line : console_.lines) count += line.rfind("OsFailure ", 0) == 0;
    return count;
  }
  int StatusLines() const {
    int count = 0;
    for (const std::string& line : console_.lines) count += IsStatusLine(line);
    return count;
  }
  // The file as it must be if every code of the table from |slot| on went
  // into it once, in order, after |prefix|.
  std::string Expected(const std::string& prefix, uint32_t slot) const {
    std::string bytes = prefix;
    for (; slot < state_.Codes.CodeCount(); ++slot) {
      bytes += CodeToText(state_.Codes[slot], kLen);
      bytes += '\0';
    }
    return bytes;
  }
  // The first slot of a code accepted in this run.
  static constexpr uint32_t kFirstNew = 1 + kInitialRecords;
  // Codes accepted and not yet in the file: nobody else appends here.
  uint32_t Pending() const {
    return state_.Codes.CodeCount() - kFirstNew -
           static_cast<uint32_t>(FileSize(file_) / kRecord - kInitialRecords);
  }

  ReproducibleRandom random_;
  ProcessState state_;
  std::string file_;
  std::string initial_;
};

// Every status line written while appending failed is followed by one
// failure line; returns how many status lines had one.
int CheckFailureLinesFollowStatusLines(const std::vector<std::string>& lines,
                                       const std::string& file, const std::string& failure) {
  int failed_reports = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i + 1].rfind("OsFailure ", 0) == 0) {
      EXPECT_TRUE(IsStatusLine(lines[i])) << lines[i];
      // The failure's own line names the file and the system's reason; a
      // failure to open it adds what the administrator should do on lines
      // of their own.
      EXPECT_EQ(lines[i + 1].substr(0, lines[i + 1].find('\n')),
                "OsFailure Не удалось записать в файл кодов " + file + ": " + failure);
      ++failed_reports;
    }
  }
  return failed_reports;
}

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    Set(bytes);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }
  void Set(rlim_t bytes) {
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  void Lift() { EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved_), 0); }

 private:
  rlimit saved_;
  sighandler_t old_handler_;
};

TEST_F(FailingAppendTest, AFullDiskFailsEachReportLeavesNoPartialRecordAndLosesNothing) {
  constexpr int kFailedReports = 5;
  // Room for half a record more than the file holds: every append gets a
  // piece of a record out before the system refuses.
  ScopedFileSizeLimit limit(initial_.size() + 3);
  bool lifted = false;
  int partial_seen = 0;
  uint32_t pending_at_lift = 0;
  Run([&] {
    const uint64_t size = FileSize(file_);
    if (size % kRecord != 0) ++partial_seen;
    if (!lifted) {
      EXPECT_EQ(size, initial_.size());
    }
    if (!lifted && FailureLines() == kFailedReports) {
      limit.Lift();
      lifted = true;
      pending_at_lift = Pending();
    }
  });
  EXPECT_EQ(CheckFailureLinesFollowStatusLines(console_.lines, file_, "File too large"),
            kFailedReports);
  EXPECT_EQ(partial_seen, 0);
  // The run went on generating after the failures, and the codes that were
  // pending when the disk had room again went in once, with all others.
  EXPECT_GT(pending_at_lift, static_cast<uint32_t>(kFailedReports * 20));
  EXPECT_GT(StatusLines(), kFailedReports + 10);
  EXPECT_EQ(ReadFile(file_), Expected(initial_, kFirstNew));
  std::cout << "reports " << StatusLines() << ", failed " << kFailedReports
            << ", codes pending when the limit was lifted " << pending_at_lift
            << ", codes appended " << state_.Codes.CodeCount() - kFirstNew << "\n";
}

// Without CAP_DAC_OVERRIDE in its effective set even root has to respect a
// file's permission bits: tests run as root in CI.
class ScopedNoPermissionOverride {
 public:
  ScopedNoPermissionOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    ok_ = syscall(SYS_capget, &header_, saved_) == 0;
    if (!ok_) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    ok_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~ScopedNoPermissionOverride() {
    if (ok_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = false;
};

TEST_F(FailingAppendTest, AReadOnlyFileFailsEveryReportAndGenerationGoesOn) {
  ScopedNoPermissionOverride no_override;
  ASSERT_EQ(chmod(file_.c_str(), 0440), 0);
  constexpr int kFailedReports = 8;
  bool writable = false;
  uint32_t pending_when_writable = 0;
  Run([&] {
    if (!writable) {
      EXPECT_EQ(ReadFile(file_), initial_);
    }
    if (!writable && FailureLines() == kFailedReports) {
      ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
      writable = true;
      pending_when_writable = Pending();
    }
  });
  EXPECT_EQ(CheckFailureLinesFollowStatusLines(console_.lines, file_, "Permission denied"),
            kFailedReports);
  // The failure is one console line; whose the file is, how it is set and
  // what the administrator should run are a hint, on the error stream.
  size_t whole_lines = 0;
  for (const std::string& line : console_.lines) {
    whole_lines +=
        line == "OsFailure Не удалось записать в файл кодов " + file_ + ": Permission denied";
  }
  EXPECT_EQ(whole_lines, static_cast<size_t>(kFailedReports));
  size_t advised = 0;
  for (const std::string& hint : boxes_.hints) {
    advised += hint.find("права 0440.\n") != std::string::npos &&
               hint.find("&& chmod 0660 '" + file_ + "'") != std::string::npos;
  }
  EXPECT_EQ(advised, static_cast<size_t>(kFailedReports));
  EXPECT_GT(pending_when_writable, static_cast<uint32_t>(kFailedReports * 20));
  EXPECT_EQ(ReadFile(file_), Expected(initial_, kFirstNew));
}

// Made read-only by another operator for good: the run goes on to its end,
// its last append fails too, and the codes it could not save are counted
// on one line and in the result, with the system's reason.
TEST_F(FailingAppendTest, AFileThatStaysReadOnlyLeavesEveryCodeUnsavedAndSaysSo) {
  ScopedNoPermissionOverride no_override;
  ASSERT_EQ(chmod(file_.c_str(), 0440), 0);
  clock_.on_tick = nullptr;
  const GenerationResult result = GenerateCodes(state_, platform_, random_);
  chmod(file_.c_str(), 0640);
  EXPECT_EQ(ReadFile(file_), initial_);
  const uint64_t accepted = state_.Codes.CodeCount() - kFirstNew;
  ASSERT_GT(accepted, 1000u);
  EXPECT_EQ(result.appended, 0u);
  EXPECT_EQ(result.unsaved, accepted);
  // The system's reason; whose the file is, how it is set and what the
  // administrator should run came as hints.
  EXPECT_EQ(result.unsaved_reason, "Permission denied");
  EXPECT_TRUE(boxes_.HasHint("права 0440.")) << (boxes_.hints.empty() ? "" : boxes_.hints[0]);
  EXPECT_EQ(FailureLines(), StatusLines());
  const size_t n = console_.lines.size();
  ASSERT_GE(n, 2u);
  EXPECT_EQ(console_.lines[n - 2], "Не удалось сохранить принятые коды (" +
                                       std::to_string(accepted) + ") в файле кодов " + file_ +
                                       ": " + result.unsaved_reason);
  EXPECT_EQ(console_.lines[n - 1], "Stopped. ");
}

// chattr +i on the code list file: even root may not write it, and its mode
// is already right, so the advice names the flag, not chmod.
class ScopedImmutable {
 public:
  explicit ScopedImmutable(const std::string& path) : fd_(open(path.c_str(), O_RDONLY)) {
    int flags = 0;
    if (fd_ < 0 || ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags |= FS_IMMUTABLE_FL;
    set_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    error_ = set_ ? 0 : errno;
  }
  ~ScopedImmutable() { Clear(); }
  void Clear() {
    int flags = 0;
    if (set_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    set_ = false;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool set() const { return set_; }
  int error() const { return error_; }

 private:
  int fd_;
  bool set_ = false;
  int error_ = 0;
};

TEST_F(FailingAppendTest, AnImmutableFileIsNamedAsSuchAndNotGivenChmodAdvice) {
  ScopedImmutable immutable(file_);
  if (!immutable.set()) {
    GTEST_SKIP() << "cannot make " << file_ << " immutable (chattr +i needs root and a file "
                 << "system with inode flags): " << std::strerror(immutable.error());
  }
  clock_.on_tick = nullptr;
  const GenerationResult result = GenerateCodes(state_, platform_, random_);
  immutable.Clear();
  EXPECT_EQ(ReadFile(file_), initial_);
  EXPECT_GT(result.unsaved, 0u);
  EXPECT_EQ(result.unsaved_reason, "Operation not permitted");
  ASSERT_GT(FailureLines(), 0);
  for (const std::string& line : console_.lines) {
    if (line.rfind("OsFailure ", 0) != 0) continue;
    EXPECT_EQ(line,
              "OsFailure Не удалось записать в файл кодов " + file_ + ": Operation not permitted");
  }
  ASSERT_EQ(boxes_.hints.size(), static_cast<size_t>(FailureLines()));
  for (const std::string& hint : boxes_.hints) {
    EXPECT_NE(hint.find("chattr +i"), std::string::npos) << hint;
    EXPECT_NE(hint.find("chattr -i '" + file_ + "'"), std::string::npos) << hint;
    EXPECT_EQ(hint.find("chmod"), std::string::npos) << hint;
  }
}

TEST_F(FailingAppendTest, AFileDeletedBetweenReportsComesBackWithOnlyThePendingCodes) {
  bool deleted = false;
  uint32_t written_at_delete = 0;
  Run([&] {
    // Once a few reports have put some 60 new codes into the file.
    if (!deleted && state_.Codes.LastWritten >= kFirstNew + 60 &&
        FileSize(file_) > initial_.size()) {
      ASSERT_EQ(unlink(file_.c_str()), 0);
      deleted = true;
      written_at_delete = state_.Codes.LastWritten;
    }
  });
  ASSERT_TRUE(deleted);
  EXPECT_EQ(FailureLines(), 0);
  // The next append noticed that the records it knew were gone.
  EXPECT_NE(console_.FindPrefix("Файл кодов " + file_ + " укоротился: записей в нём 0, "), -1);
  EXPECT_EQ(ReadFile(file_), Expected("", written_at_delete + 1));
  struct stat st;
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  // The operators' group may append whatever the umask; others get nothing.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

}  // namespace
}  // namespace codepregen::test_support
