// The operator's memory limit (CODEPREGEN_MEMORY_LIMIT) on arbitrary text: a
// value it accepts is the number the text writes, times its suffix, and never
// 0 or wrapped past 2^64; anything else is a Failure that names the variable
// and shows no control character.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "generation/memory_limit_text.h"
#include "generation/shown_text.h"
#include "platform/failure.h"
#include "platform/memory_limit.h"

using namespace codepregen;

namespace {

// What the format allows (decimal digits, then at most one of the suffixes,
// each 1024 times the one before), valued with the C library's conversion
// and the compiler's overflow test: 0 when the text is not allowed or its
// value passes 2^64 - 1.
uint64_t ExpectedValue(const std::string& text) {
  const size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  if (digits == 0 || text.size() - digits > 1) return 0;
  uint64_t unit = 1;
  if (digits < text.size()) {
    static const std::string kSuffixes = "kKmMgGtT";
    const size_t at = kSuffixes.find(text[digits]);
    if (at == std::string::npos) return 0;
    for (size_t i = 0; i <= at / 2; ++i) unit *= 1024;
  }
  // The text starts with a digit, so strtoull reads exactly the digits.
  errno = 0;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
  if (errno == ERANGE) return 0;
  FUZZ_CHECK(end == text.c_str() + digits);
  uint64_t value = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(number), unit, &value)) return 0;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const uint64_t expected = ExpectedValue(text);
  try {
    const uint64_t limit = ParseMemoryLimit(text);
    FUZZ_CHECK(limit != 0);
    FUZZ_CHECK(expected == limit);
  } catch (const Failure& failure) {
    FUZZ_CHECK(expected == 0);
    const std::string& message = failure.Message();
    FUZZ_CHECK(message.find(kMemoryLimitVariable) != std::string::npos);
    FUZZ_CHECK(ShownText(message) == message);
  }
  return 0;
}
