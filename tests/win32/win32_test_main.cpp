// The Windows test program. Started with "--child ROLE ..." it plays one of
// the child roles that the tests need a second process for; otherwise it
// runs the tests.
#include <windows.h>

#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "tests/win32/win32_child_roles.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
    return codepregen::test_support::RunChildRole(argc - 2, argv + 2);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
