// The fuzz targets' own check; their fakes are the tests' (tests/test_support.h).
#pragma once

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// The decimal reading of lengths and keys by the C library: blanks, then
// what strtoll reads whole in base 10 (an optional sign and digits; no
// further white space), within 32 bits. True with |value| set when the text
// is such a number.
inline bool ReferenceInteger(const std::string& text, int32_t* value) {
  const size_t start = std::min(text.find_first_not_of(' '), text.size());
  const char* rest = text.c_str() + start;
  if (start == text.size() || std::isspace(static_cast<unsigned char>(*rest))) return false;
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(rest, &end, 10);
  if (errno != 0 || end != text.c_str() + text.size() || number < INT32_MIN || number > INT32_MAX) {
    return false;
  }
  *value = static_cast<int32_t>(number);
  return true;
}

}  // namespace codepregen::fuzz
