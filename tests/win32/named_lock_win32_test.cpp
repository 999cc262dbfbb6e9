// The named lock between real processes: the test program holds it in a
// child while the test waits for it.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "tests/test_support.h"
#include "tests/win32/win32_test_support.h"

namespace codepregen::testing {
namespace {

// The mutex is machine-wide by name: the folder of the file it guards, here
// another one than the child's, plays no part.
const char kGuardedFile[] = "C:\\elsewhere\\Codes5.lst";

std::string UniqueLockName(const char* what) {
  return std::string("muCodePreGenFileTest") + what + std::to_string(GetCurrentProcessId());
}

TEST(Win32NamedLockTest, SecondProcessWaitsUntilTheHolderReleases) {
  const std::string name = UniqueLockName("Wait");
  RunningChild holder(ThisProgram(), {"--child", "hold-lock", name});
  ASSERT_EQ("held\r\n", holder.ReadOutputLine());

  std::unique_ptr<NamedLock> lock = SystemPlatform().locks->Open(name, kGuardedFile);
  {
    // The waiter's thread owns the mutex once it gets it; it releases on
    // the same thread before the test goes on.
    std::atomic<bool> got{false};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      lock->Acquire();
      got = true;
      lock->Release();
      done = true;
    });
    Sleep(500);
    EXPECT_FALSE(got) << "the lock was taken while another process held it";
    holder.Write("release\n");
    EXPECT_EQ("released\r\n", holder.ReadOutputLine());
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(done);
  }
  holder.Write("end\n");
  ASSERT_TRUE(holder.Finish());
  EXPECT_EQ(0, holder.result().exit_status) << holder.result().err;
}

TEST(Win32NamedLockTest, LockOfAHolderThatDiedCountsAsAcquired) {
  const std::string name = UniqueLockName("Abandon");
  std::unique_ptr<NamedLock> lock = SystemPlatform().locks->Open(name, kGuardedFile);
  RunningChild holder(ThisProgram(), {"--child", "abandon-lock", name});
  ASSERT_EQ("held\r\n", holder.ReadOutputLine());
  holder.Write("die\n");
  ASSERT_TRUE(holder.Finish());
  // Must not hang and must not throw: the dead holder's mutex is ours.
  lock->Acquire();
  lock->Release();
}

TEST(Win32NamedLockTest, LocksOfOtherNamesDoNotBlock) {
  const std::string name = UniqueLockName("Other");
  RunningChild holder(ThisProgram(), {"--child", "hold-lock", name});
  ASSERT_EQ("held\r\n", holder.ReadOutputLine());
  // A generator of another length uses another name and must not wait.
  std::unique_ptr<NamedLock> other = SystemPlatform().locks->Open(name + "9", kGuardedFile);
  other->Acquire();
  other->Release();
  holder.Write("release\n");
  EXPECT_EQ("released\r\n", holder.ReadOutputLine());
  holder.Write("end\n");
  ASSERT_TRUE(holder.Finish());
}

TEST(Win32NamedLockTest, DestroyingAHeldLockReleasesIt) {
  const std::string name = UniqueLockName("Destroy");
  // A second handle keeps the mutex alive after the first is closed;
  // without it the mutex would vanish with its last handle, held or not.
  std::unique_ptr<NamedLock> keeper = SystemPlatform().locks->Open(name, kGuardedFile);
  std::unique_ptr<NamedLock> lock = SystemPlatform().locks->Open(name, kGuardedFile);
  lock->Acquire();
  lock.reset();
  // A child can now take it and give it back.
  RunningChild holder(ThisProgram(), {"--child", "hold-lock", name});
  EXPECT_EQ("held\r\n", holder.ReadOutputLine());
  holder.Write("release\n");
  EXPECT_EQ("released\r\n", holder.ReadOutputLine());
  holder.Write("end\n");
  ASSERT_TRUE(holder.Finish());
}

}  // namespace
}  // namespace codepregen::testing
