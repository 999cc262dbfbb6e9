// The base fixture of tests that run the program or its generation in
// process: a folder of their own as the program's directory, a recorded
// console and message boxes, a clock that moves only when told, and the
// real files and locks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entry/program.h"
#include "generation/random_source.h"
#include "tests/test_support.h"

namespace codepregen::test_support {

class FakePlatformTest : public ::testing::Test {
 protected:
  FakePlatformTest()
      : process_(dir_.path()), platform_(MixedPlatform(&console_, &boxes_, &clock_, &process_)) {
    platform_.log = &log_;
    platform_.budget = &budget_;
  }

  // Runs the program in process with a fresh FakeDataModule that |set_up|
  // prepares (by default, one that reads as an empty database).
  int RunWithModule(
      const std::vector<std::string>& args,
      const std::function<void(FakeDataModule&)>& set_up = [](FakeDataModule&) {}) {
    ReproducibleRandom random(&clock_);
    return RunProgram(
        args, platform_,
        [&](const Platform&) -> std::unique_ptr<TDM> {
          auto dm = std::make_unique<FakeDataModule>();
          set_up(*dm);
          return dm;
        },
        random);
  }

  TempDir dir_;
  FakeConsole console_;
  FakeMessageBoxes boxes_;
  FakeClock clock_;
  FakeProcess process_;
  FakeSystemLog log_;
  MemoryBudget budget_;  // the run's, apart from every other test's
  Platform platform_;
};

}  // namespace codepregen::test_support
