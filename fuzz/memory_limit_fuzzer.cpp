// The operator's memory limit (CODEPREGEN_MEMORY_LIMIT) on arbitrary text: a
// value it accepts is the number the text writes, times its suffix, and never
// 0 or wrapped past 2^64; anything else is a Failure that names the variable
// and shows no control character.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "generation/memory_limit_text.h"
#include "generation/shown_text.h"
#include "platform/failure.h"
#include "platform/memory_limit.h"

using namespace codepregen;

namespace {

// The text's value by long division on its decimal digits: 0 when the text
// is not digits with at most one suffix, or the product passes 2^64 - 1.
// Independent of the parser's own overflow checks.
unsigned __int128 ReferenceValue(const std::string& text) {
  size_t digits = 0;
  unsigned __int128 value = 0;
  const unsigned __int128 too_big = static_cast<unsigned __int128>(UINT64_MAX) + 1;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    value = value * 10 + static_cast<unsigned>(text[digits] - '0');
    if (value >= too_big) return 0;
  }
  if (digits == 0) return 0;
  if (digits + 1 == text.size()) {
    static const std::string kSuffixes = "kKmMgGtT";
    const size_t at = kSuffixes.find(text[digits]);
    if (at == std::string::npos) return 0;
    value <<= 10 * (at / 2 + 1);
  } else if (digits != text.size()) {
    return 0;
  }
  return value < too_big ? value : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const unsigned __int128 expected = ReferenceValue(text);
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
