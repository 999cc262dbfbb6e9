// The fuzz targets' own check; their fakes are the tests' (tests/test_support.h).
#pragma once

#include <cstdio>

namespace codepregen::fuzz {

// Stops the fuzzer with a crash report when a property of the program does
// not hold.
#define FUZZ_CHECK(condition)                                                             \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      __builtin_trap();                                                                   \
    }                                                                                     \
  } while (0)

}  // namespace codepregen::fuzz
