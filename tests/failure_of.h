// What a test expects of an action that must fail: the failure's class and
// its message in one string, so a wrong class or text shows in the diff.
#pragma once

#include <string>

#include "platform/failure.h"

namespace codepregen {

// "ClassName: message" of the Failure |action| throws; "no failure" when it
// returns. Anything thrown that is not a Failure passes through to the test.
template <class Action>
std::string FailureOf(Action&& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return std::string(failure.ClassName()) + ": " + failure.Message();
  }
  return "no failure";
}

}  // namespace codepregen
