// What only the Windows tests need beside the shared test support
// (tests/test_support.h). Paths are UTF-8 there; the tests give them to the
// system through Utf8ToWide (platform/wide_text_win32.h).
#pragma once

#include <string>

namespace codepregen::test_support {

// A path the build system gave: a Linux path when cross-built (reached under
// Wine through drive Z:), a Windows path otherwise.
std::wstring BuildPath(const char* path);

// The running test program, which also plays the child roles.
std::string ThisProgram();

}  // namespace codepregen::test_support
