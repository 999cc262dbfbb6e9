/*
 * Converts between text and numbers: codes are packed one character per four-bit group, while
 * ordinary integers are parsed as signed decimals. Both parsers reject bad input by throwing
 * ConversionFailure with a message from ConversionMessage, so a returned value always stands for
 * the whole text. The code parser does not check the code length; CheckCodeLen does that
 * separately.
 */
#include "generation/code_value.h"

#include <cstdio>
#include <limits>

#include "platform/failure.h"
#include "generation/shown_text.h"

namespace codepregen {

void CheckCodeLen(int code_len) {
  if (code_len >= kMinCodeLen && code_len <= kMaxCodeLen) return;
  char message[128];
  std::snprintf(message, sizeof(message), "Длина код должна быть от %d до %d", kMinCodeLen,
                kMaxCodeLen);
  throw Failure(message);
}

std::string ConversionMessage(std::string_view text) {
  // The text may come from the database or a code list file.
  std::string message = "'";
  message += ShownText(text);
  message += "' is not a valid integer value";
  return message;
}

CodeValue CodeFromText(std::string_view text) {
  // The text is read as "$<text>": a hexadecimal number of at most 16 digits.
  if (text.empty() || text.size() > 16) {
    throw ConversionFailure(ConversionMessage("$" + std::string(text)));
  }
  CodeValue value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      throw ConversionFailure(ConversionMessage("$" + std::string(text)));
    }
    // Each character moves the earlier ones up a group: "123" gives 0x1, 0x12, then 0x123. The
    // 16-character limit keeps the first one from being shifted out.
    value = (value << 4) | digit;
  }
  return value;
}

void CodeToDigits(CodeValue code, int code_len, char* out) {
  for (int i = 0; i < code_len; ++i) {
    // Group 0 is the rightmost digit, so the buffer is filled from its end; unused leading groups
    // come out as '0'.
    out[code_len - 1 - i] = static_cast<char>('0' + ((code >> (4 * i)) & 0xF));
  }
}

std::string CodeToText(CodeValue code, int code_len) {
  std::string text(static_cast<size_t>(code_len), '0');
  CodeToDigits(code, code_len, text.data());
  return text;
}

int32_t IntegerFromText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // Catches empty text, blanks alone and a sign without digits.
  if (i == text.size()) throw ConversionFailure(ConversionMessage(text));
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') throw ConversionFailure(ConversionMessage(text));
    value = value * 10 + (c - '0');
    // The bound is 2147483648, one above the largest int32_t, so that -2147483648 can pass.
    // Checking after every digit also keeps the 64-bit value from overflowing on long input.
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) {
      throw ConversionFailure(ConversionMessage(text));
    }
  }
  if (negative) value = -value;
  // Without a minus sign, 2147483648 gets through the loop and is refused here.
  if (value > std::numeric_limits<int32_t>::max()) {
    throw ConversionFailure(ConversionMessage(text));
  }
  return static_cast<int32_t>(value);
}

}  // namespace codepregen
