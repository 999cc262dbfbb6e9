// The base fixture of tests that run the program or its generation in
// process: a folder of their own as the program's directory, a recorded
// console and message boxes, a clock that moves only when told, and the
// real files and locks.
#pragma once

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace codepregen::test_support {

class FakePlatformTest : public ::testing::Test {
 protected:
  FakePlatformTest()
      : process_(dir_.path()), platform_(MixedPlatform(&console_, &boxes_, &clock_, &process_)) {
    platform_.log = &log_;
  }

  TempDir dir_;
  FakeConsole console_;
  FakeMessageBoxes boxes_;
  FakeClock clock_;
  FakeProcess process_;
  FakeSystemLog log_;
  Platform platform_;
};

}  // namespace codepregen::test_support
