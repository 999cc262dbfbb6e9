// A run's wait for the code list file's lock while another process (here a
// second handle on the same lock file) holds it: told after two seconds,
// ended by a stop request. The clock is the test's; the lock and its waits
// are real.
#include "generation/attended_lock.h"

#include <gtest/gtest.h>

#include <functional>

#include "generation/code_list_file.h"
#include "tests/failure_of.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::FakeClock;
using test_support::FakeConsole;
using test_support::FakeStopSignals;
using test_support::TempDir;

class AttendedLockTest : public ::testing::Test {
 protected:
  AttendedLockTest()
      : file_(CodeListFileName(dir_.path(), 8)),
        holder_(SystemPlatform().locks->Open(CodeListLockName(8), file_)),
        lock_(SystemPlatform().locks->Open(CodeListLockName(8), file_), &clock_, &console_,
              &stop_) {}

  // Every read of the clock moves it by |step_ms| and then runs |then|.
  void OnEachTick(uint32_t step_ms, std::function<void()> then) {
    clock_.step = step_ms;
    clock_.on_tick = [this, then] {
      ++ticks_;
      then();
    };
  }
  std::string Waiting() const {
    return "Waiting for the lock " + dir_.path() + "muCodePreGenFile8, held by another process";
  }
  std::string Stopped() const {
    return "LockWaitStopped: Блокировка " + dir_.path() +
           "muCodePreGenFile8 занята другим процессом; ожидание прервано остановкой";
  }

  TempDir dir_;
  std::string file_;
  FakeClock clock_;
  FakeConsole console_;
  FakeStopSignals stop_;
  std::unique_ptr<NamedLock> holder_;  // the other process
  AttendedLock lock_;
  int ticks_ = 0;
};

TEST_F(AttendedLockTest, AFreeLockIsTakenWithoutAWordOrALookAtTheClock) {
  OnEachTick(1000, [] {});
  lock_.Acquire();
  EXPECT_EQ(ticks_, 0);
  EXPECT_TRUE(console_.lines.empty());
  EXPECT_FALSE(holder_->TryAcquireFor(0)) << "not held";
  lock_.Release();
  EXPECT_TRUE(holder_->TryAcquireFor(0));
  holder_->Release();
}

TEST_F(AttendedLockTest, AWaitOfTwoSecondsIsToldOnceAndEndsWhenTheHolderLetsGo) {
  holder_->Acquire();
  // 700 ms per look: told at the fourth (2100 ms), let go at the sixth.
  OnEachTick(700, [this] {
    if (ticks_ == 3) {
      EXPECT_TRUE(console_.lines.empty()) << "told before two seconds";
    }
    if (ticks_ == 6) holder_->Release();
  });
  lock_.Acquire();
  EXPECT_EQ(console_.lines, std::vector<std::string>{Waiting()});
  lock_.Release();
}

std::string Grace(const std::string& folder) {
  return "Stopping: waiting for the lock " + folder +
         "muCodePreGenFile8 while its holder is at work, at most 10 seconds without; stop again to "
         "give up";
}

// Another generator's append seldom holds the lock for long: a run being
// stopped still waits for it a while, and ends the wait after that.
TEST_F(AttendedLockTest, AStopRequestDuringTheWaitLeavesItTenSecondsMore) {
  holder_->Acquire();
  OnEachTick(700, [this] {
    if (ticks_ == 5) stop_.request = kExitTerminate;  // at 2800 ms
  });
  EXPECT_EQ(FailureOf([this] { lock_.Acquire(); }), Stopped());
  // Given up at the first look 10 s after the one that saw the request.
  EXPECT_EQ(ticks_, 5 + 15);
  EXPECT_EQ(console_.lines, (std::vector<std::string>{Waiting(), Grace(dir_.path())}));
  holder_->Release();
  // Not held by the waiter: the other process takes it again at once.
  EXPECT_TRUE(holder_->TryAcquireFor(0));
  holder_->Release();
}

TEST_F(AttendedLockTest, ARunBeingStoppedTakesALockFreedWithinTheTenSeconds) {
  holder_->Acquire();
  OnEachTick(700, [this] {
    if (ticks_ == 3) stop_.request = kExitTerminate;
    if (ticks_ == 10) holder_->Release();
  });
  lock_.Acquire();
  EXPECT_EQ(console_.lines, std::vector<std::string>{Grace(dir_.path())});
  lock_.Release();
}

TEST_F(AttendedLockTest, AFurtherRequestEndsTheWaitOfARunBeingStoppedAtOnce) {
  // The request that began a run's last append.
  stop_.request = kExitInterrupt;
  holder_->Acquire();
  OnEachTick(700, [this] {
    if (ticks_ == 4) ++stop_.further_requests;
  });
  EXPECT_EQ(FailureOf([this] { lock_.Acquire(); }), Stopped());
  EXPECT_EQ(ticks_, 4);
  EXPECT_EQ(console_.lines, std::vector<std::string>{Grace(dir_.path())});
  holder_->Release();
}

// A holder that shows work (another run's long catch-up) keeps a run being
// stopped waiting however long it takes; once it falls silent (stuck, or a
// member's flock), the wait ends ten seconds later as before.
TEST_F(AttendedLockTest, ARunBeingStoppedWaitsWhileTheHolderIsAtWork) {
  holder_->Acquire();
  // Each look at the clock is a tenth of a second of real time apart (the
  // lock's slices), enough for the lock file's time to move.
  OnEachTick(700, [this] {
    if (ticks_ == 3) stop_.request = kExitTerminate;
    if (ticks_ <= 40) holder_->Working(false);  // 28 s of work
  });
  EXPECT_EQ(FailureOf([this] { lock_.Acquire(); }), Stopped());
  // Given up 10 s after the last work it saw, not 10 s after the request.
  EXPECT_GE(ticks_, 40 + 14);
  EXPECT_LE(ticks_, 40 + 16);
  EXPECT_EQ(console_.lines, std::vector<std::string>{Grace(dir_.path())});
  holder_->Release();

  // The same holder letting go after its work: the waiter gets the lock.
  holder_->Acquire();
  ticks_ = 0;
  OnEachTick(700, [this] {
    holder_->Working(false);
    if (ticks_ == 30) holder_->Release();
  });
  lock_.Acquire();
  EXPECT_EQ(ticks_, 30);
  lock_.Release();
}

// The holder's side: its work shows to the waiters through the lock, and a
// run being stopped gives the work up 20 s after its request was first
// seen there, or at a further request, never where it may not end.
TEST_F(AttendedLockTest, WorkUnderTheLockShowsAndARunBeingStoppedGivesItUp) {
  lock_.Acquire();
  const uint64_t before = holder_->HolderWork();
  OnEachTick(1000, [] {});
  usleep(20000);  // the file system's clock moves in steps of a few ms
  lock_.Working(true);
  EXPECT_NE(holder_->HolderWork(), before);
  const std::string given_up =
      "LockWorkStopped: Чтение записей других процессов под "
      "блокировкой " +
      dir_.path() + "muCodePreGenFile8 прервано остановкой; коды не сохранены";
  stop_.request = kExitTerminate;
  for (int second = 0; second < 20; ++second) {
    EXPECT_EQ(FailureOf([this] { lock_.Working(true); }), "no failure") << second;
  }
  EXPECT_EQ(FailureOf([this] { lock_.Working(false); }), "no failure");
  EXPECT_EQ(FailureOf([this] { lock_.Working(true); }), given_up);
  lock_.Release();

  // A further request ends it at once.
  AttendedLock other(SystemPlatform().locks->Open(CodeListLockName(8), file_), &clock_, &console_,
                     &stop_);
  other.Acquire();
  EXPECT_EQ(FailureOf([&] { other.Working(true); }), "no failure");
  ++stop_.further_requests;
  EXPECT_EQ(FailureOf([&] { other.Working(true); }), given_up);
  other.Release();
}

TEST_F(AttendedLockTest, WithWaitingOffTheLockIsOnlyTried) {
  lock_.SetWaiting(false);
  OnEachTick(1000, [] {});
  holder_->Acquire();
  EXPECT_EQ(FailureOf([this] { lock_.Acquire(); }), Stopped());
  EXPECT_EQ(ticks_, 0);
  holder_->Release();
  lock_.Acquire();
  lock_.Release();
}

}  // namespace
}  // namespace codepregen
