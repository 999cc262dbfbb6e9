#include "generation/run_each_on_own_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace codepregen {
namespace {

TEST(RunEachOnOwnThreadTest, RunsEveryPieceOnceEachOnAThreadOfItsOwn) {
  for (int count : {1, 2, 3, 7}) {
    std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
    std::vector<std::thread::id> ran_on(static_cast<size_t>(count));
    RunEachOnOwnThread(count, [&](int index) {
      ++runs[static_cast<size_t>(index)];
      ran_on[static_cast<size_t>(index)] = std::this_thread::get_id();
    });
    for (int index = 0; index < count; ++index) {
      EXPECT_EQ(runs[static_cast<size_t>(index)], 1) << count << " pieces, piece " << index;
    }
    // The first on the caller's thread, the others each on another.
    EXPECT_EQ(ran_on[0], std::this_thread::get_id());
    for (int a = 0; a < count; ++a) {
      for (int b = a + 1; b < count; ++b) EXPECT_NE(ran_on[a], ran_on[b]) << a << " and " << b;
    }
  }
}

// A piece that throws stops neither the others nor the wait for them, and
// the caller gets the failure of the lowest piece that failed.
TEST(RunEachOnOwnThreadTest, WaitsForEveryPieceThenThrowsTheLowestFailure) {
  std::atomic<int> finished{0};
  try {
    RunEachOnOwnThread(4, [&](int index) {
      if (index == 0) {
        // The caller's own piece waits until the other pieces have ended:
        // a caller that stopped waiting at the first failure would leave
        // them touching what it frees.
        while (finished.load() < 3) std::this_thread::yield();
      }
      ++finished;
      if (index == 2) throw std::runtime_error("piece 2");
      if (index == 3) throw std::logic_error("piece 3");
    });
    FAIL() << "no failure came back";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()), "piece 2");
  }
  EXPECT_EQ(finished, 4);
}

}  // namespace
}  // namespace codepregen
