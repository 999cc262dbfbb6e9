// What the test program does when a test starts it as a child.
#pragma once

#include <string>

namespace codepregen::test_support {

// Lines in Russian and English that the console child writes; the tests
// compare the bytes that arrive against them.
extern const char* const kConsoleLines[3];

// |argv[0]| names the role. Returns the child's exit code.
int RunChildRole(int argc, char** argv);

}  // namespace codepregen::test_support
