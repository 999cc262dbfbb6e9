// Text to value: the hexadecimal reading of code texts and the decimal
// reading of lengths and keys, each checked against the C library's own
// conversion of the text that the format allows.
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "generation/code_value.h"
#include "generation/shown_text.h"
#include "platform/failure.h"

using namespace codepregen;

namespace {

// One to sixteen hexadecimal digits and nothing else: strtoull's value.
void CheckCodeText(const std::string& text) {
  bool valid = !text.empty() && text.size() <= 16;
  bool decimal = true;
  for (char c : text) {
    valid = valid && std::isxdigit(static_cast<unsigned char>(c));
    decimal = decimal && c >= '0' && c <= '9';
  }
  try {
    const CodeValue value = CodeFromText(text);
    FUZZ_CHECK(valid);
    FUZZ_CHECK(value == std::strtoull(text.c_str(), nullptr, 16));
    // A digit text comes back unchanged.
    if (decimal && text.size() >= 5 && text.size() <= 14) {
      FUZZ_CHECK(CodeToText(value, static_cast<int>(text.size())) == text);
    }
  } catch (const ConversionFailure& failure) {
    FUZZ_CHECK(!valid);
    FUZZ_CHECK(failure.Message() == "'$" + ShownText(text) + "' is not a valid integer value");
  }
}

void CheckInteger(const std::string& text) {
  int32_t expected = 0;
  const bool valid = fuzz::ReferenceInteger(text, &expected);
  try {
    const int32_t value = IntegerFromText(text);
    FUZZ_CHECK(valid);
    FUZZ_CHECK(value == expected);
  } catch (const ConversionFailure& failure) {
    FUZZ_CHECK(!valid);
    FUZZ_CHECK(failure.Message() == "'" + ShownText(text) + "' is not a valid integer value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckCodeText(text);
  CheckInteger(text);
  return 0;
}
