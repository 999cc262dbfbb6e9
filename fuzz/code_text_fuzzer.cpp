// Text to value: the hexadecimal reading of code texts and the decimal
// reading of lengths and keys, each checked against a plain description of
// what it must accept.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "generation/code_value.h"
#include "generation/shown_text.h"
#include "platform/failure.h"

using namespace codepregen;

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void CheckCodeText(const std::string& text) {
  bool valid = !text.empty() && text.size() <= 16;
  bool decimal = true;
  for (char c : text) {
    valid = valid && IsHex(c);
    decimal = decimal && c >= '0' && c <= '9';
  }
  try {
    CodeValue value = CodeFromText(text);
    FUZZ_CHECK(valid);
    if (text.size() < 16) FUZZ_CHECK(value >> (4 * text.size()) == 0);
    // A digit text comes back unchanged.
    if (decimal && text.size() >= 5 && text.size() <= 14) {
      FUZZ_CHECK(CodeToText(value, static_cast<int>(text.size())) == text);
    }
  } catch (const ConversionFailure& failure) {
    FUZZ_CHECK(!valid);
    FUZZ_CHECK(failure.Message() == "'$" + ShownText(text) + "' is not a valid integer value");
  }
}

// Blanks, an optional sign, then only digits, in the 32-bit range.
void CheckInteger(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  bool negative = false;
  if (i != std::string::npos && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string digits = i == std::string::npos ? "" : text.substr(i);
  bool valid = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
  std::string magnitude = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  const std::string limit = negative ? "2147483648" : "2147483647";
  valid = valid && (magnitude.size() < limit.size() ||
                    (magnitude.size() == limit.size() && magnitude <= limit));
  try {
    int32_t value = IntegerFromText(text);
    FUZZ_CHECK(valid);
    std::string expected = magnitude.empty() ? "0" : (negative ? "-" : "") + magnitude;
    FUZZ_CHECK(std::to_string(value) == expected);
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
