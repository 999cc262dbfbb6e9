// The named lock between real processes: the test program holds it, or one
// of the two mutexes it is made of, in a child while the test waits for it.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "generation/attended_lock.h"
#include "gtest/gtest.h"
#include "platform/failure.h"
#include "platform/platform.h"
#include "platform/services_win32.h"
#include "platform/wide_text_win32.h"
#include "tests/test_support.h"
#include "tests/win32/win32_test_support.h"

namespace codepregen::test_support {
namespace {

// The mutexes are found by name: the folder of the file the lock guards,
// here another one than the child's, plays no part.
const char kGuardedFile[] = "C:\\elsewhere\\Codes5.lst";

std::string UniqueLockName(const char* what) {
  return std::string("muCodePreGenFileTest") + what + std::to_string(GetCurrentProcessId());
}

// A child process takes the lock |name| and gives it back: nobody holds it.
void ExpectAChildTakesAndReleases(const std::string& name) {
  RunningChild holder(ThisProgram(), {"--child", "hold-lock", name});
  EXPECT_EQ("held\r\n", holder.ReadOutputLine());
  holder.Write("release\n");
  EXPECT_EQ("released\r\n", holder.ReadOutputLine());
  holder.Write("end\n");
  ASSERT_TRUE(holder.Finish());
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
  ExpectAChildTakesAndReleases(name);
}

// A generator of the older kind holds only the session's mutex; one in
// another session holds only the global one. Either alone keeps the lock.
TEST(Win32NamedLockTest, EachOfItsTwoMutexesAloneMakesTheLockWait) {
  TempDir dir;
  for (const char* prefix : {"", "Global\\"}) {
    const std::string name = UniqueLockName("Pair");
    RunningChild holder(ThisProgram(),
                        {"--child", "hold-mutex", prefix + name, dir.File("Codes5.lst"), "12345"});
    ASSERT_EQ("held\r\n", holder.ReadOutputLine()) << prefix;
    std::unique_ptr<NamedLock> lock = SystemPlatform().locks->Open(name, kGuardedFile);
    std::atomic<bool> got{false};
    std::thread waiter([&] {
      lock->Acquire();
      got = true;
      lock->Release();
    });
    Sleep(500);
    EXPECT_FALSE(got) << "the lock was taken while another process held " << prefix << name;
    holder.Write("release\n");
    EXPECT_EQ("released\r\n", holder.ReadOutputLine());
    waiter.join();
    EXPECT_TRUE(got);
    ASSERT_TRUE(holder.Finish());
    EXPECT_EQ(0, holder.result().exit_status) << holder.result().err;
  }
}

// A timed try gives up while another process holds either mutex, and takes
// the lock once both are free; giving up leaves neither mutex held.
TEST(Win32NamedLockTest, ATimedTryGivesUpWhileEitherMutexIsHeldAndHoldsNeither) {
  TempDir dir;
  for (const char* prefix : {"", "Global\\"}) {
    const std::string name = UniqueLockName("Timed");
    RunningChild holder(ThisProgram(),
                        {"--child", "hold-mutex", prefix + name, dir.File("Codes5.lst"), "12345"});
    ASSERT_EQ("held\r\n", holder.ReadOutputLine()) << prefix;
    std::unique_ptr<NamedLock> lock = SystemPlatform().locks->Open(name, kGuardedFile);
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(lock->TryAcquireFor(300)) << prefix;
    EXPECT_GE(GetTickCount64() - start, 250u);
    EXPECT_FALSE(lock->TryAcquireFor(0)) << prefix;
    // The other mutex was given back: a child of the pair's own kind waits
    // only for the holder.
    holder.Write("release\n");
    EXPECT_EQ("released\r\n", holder.ReadOutputLine());
    EXPECT_TRUE(lock->TryAcquireFor(0)) << prefix;
    lock->Release();
    ASSERT_TRUE(holder.Finish());
    ExpectAChildTakesAndReleases(name);
  }
}

// A run's wait for the pair while another process holds it: told after two
// seconds (the test's clock moves 700 ms a look); a stop request, as Ctrl+C
// makes one, leaves it ten seconds more, a further one ends it.
TEST(Win32NamedLockTest, AnAttendedWaitIsToldAndEndedByAStopRequest) {
  const std::string name = UniqueLockName("Attended");
  RunningChild holder(ThisProgram(), {"--child", "hold-lock", name});
  ASSERT_EQ("held\r\n", holder.ReadOutputLine());
  FakeClock clock;
  clock.step = 700;
  FakeConsole console;
  FakeStopSignals stop;
  int ticks = 0;
  clock.on_tick = [&] {
    if (++ticks == 6) stop.request = kExitInterrupt;
    if (ticks == 9) ++stop.further_requests;
  };
  AttendedLock lock(SystemPlatform().locks->Open(name, kGuardedFile), &clock, &console, &stop);
  try {
    lock.Acquire();
    ADD_FAILURE() << "taken while another process held it";
  } catch (const LockWaitStopped& stopped) {
    EXPECT_EQ("Блокировка " + name + ", Global\\" + name +
                  " занята другим процессом; ожидание прервано остановкой",
              stopped.Message());
  }
  EXPECT_EQ(9, ticks);
  const std::string where = name + ", Global\\" + name;
  EXPECT_EQ(
      (std::vector<std::string>{"Waiting for the lock " + where + ", held by another process",
                                "Stopping: waiting for the lock " + where +
                                    " while its holder is at work, at most 10 seconds without; "
                                    "stop again to give up"}),
      console.lines);
  holder.Write("release\n");
  EXPECT_EQ("released\r\n", holder.ReadOutputLine());
  holder.Write("end\n");
  ASSERT_TRUE(holder.Finish());
  // Nothing of the pair stayed with the waiter.
  ExpectAChildTakesAndReleases(name);
}

// The allowed entries of the descriptor of the mutex |name|, as SDDL SIDs
// and their rights.
std::vector<std::pair<std::wstring, ACCESS_MASK>> AllowedEntries(const std::string& name) {
  std::vector<std::pair<std::wstring, ACCESS_MASK>> entries;
  HANDLE mutex = OpenMutexW(READ_CONTROL, FALSE, Utf8ToWide(name).c_str());
  EXPECT_NE(nullptr, mutex) << name;
  if (mutex == nullptr) return entries;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor));
  CloseHandle(mutex);
  EXPECT_NE(nullptr, dacl) << "a mutex anybody may use: " << name;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, static_cast<ACE_HEADER*>(ace)->AceType);
    wchar_t* sid = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid));
    entries.emplace_back(sid, static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask);
    LocalFree(sid);
  }
  LocalFree(descriptor);
  return entries;
}

// A second operator must be able to wait for the mutexes the first one
// created, and nobody who has not signed in may.
TEST(Win32NamedLockTest, SignedInUsersMayWaitAndReleaseAndDoNoMore) {
  const std::string name = UniqueLockName("Access");
  std::unique_ptr<NamedLock> lock = SystemPlatform().locks->Open(name, kGuardedFile);
  const std::vector<std::pair<std::wstring, ACCESS_MASK>> expected = {
      {L"S-1-5-11", SYNCHRONIZE | MUTEX_MODIFY_STATE},  // Authenticated Users
      {L"S-1-5-18", MUTEX_ALL_ACCESS},                  // the system
      {L"S-1-5-32-544", MUTEX_ALL_ACCESS},              // the administrators
  };
  EXPECT_EQ(expected, AllowedEntries(name));
  EXPECT_EQ(expected, AllowedEntries("Global\\" + name));
}

// Another kind of object under either name: the lock cannot work, and the
// failure names the one that stands in the way.
TEST(Win32NamedLockTest, AMutexThatCannotBeOpenedIsNamed) {
  for (const char* prefix : {"", "Global\\"}) {
    const std::string name = UniqueLockName("Taken");
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, Utf8ToWide(prefix + name).c_str());
    ASSERT_NE(nullptr, event);
    try {
      SystemPlatform().locks->Open(name, kGuardedFile);
      ADD_FAILURE() << "opened while an event holds " << prefix << name;
    } catch (const OsFailure& failure) {
      const std::string expected =
          std::string("Не удалось открыть именованную блокировку ") + prefix + name + ": ";
      EXPECT_EQ(expected, failure.Message().substr(0, expected.size())) << failure.Message();
      EXPECT_GT(failure.Message().size(), expected.size()) << "no reason given";
    }
    CloseHandle(event);
  }
}

// In session 0 a name and its Global\ form are one mutex: the lock then
// takes it twice on one thread, and must give it back twice.
TEST(Win32NamedLockTest, OneMutexUnderBothNamesIsTakenAndGivenBackTwice) {
  const std::string name = UniqueLockName("Same");
  std::unique_ptr<NamedLock> lock = OpenMutexPairLock(name, name);
  lock->Acquire();
  lock->Release();
  lock->Acquire();
  lock->Release();
  // Released in full: a child takes it at once.
  ExpectAChildTakesAndReleases(name);
}

}  // namespace
}  // namespace codepregen::test_support
