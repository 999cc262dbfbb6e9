#include "generation/memory_limit_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/failure.h"
#include "platform/memory_limit.h"

namespace codepregen {
namespace {

// The text as the operator can read it in a message: control characters,
// bytes outside ASCII, backslashes and quotes as \xNN, so that a value with
// a line break or an escape sequence cannot forge the console's lines.
std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      shown += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown;
}

[[noreturn]] void Reject(const std::string& text) {
  throw Failure(std::string("Неверное значение переменной окружения ") + kMemoryLimitVariable +
                ": \"" + Printable(text) +
                "\". Укажите число байт больше нуля, можно с суффиксом K, M, G или T, "
                "например 8G");
}

}  // namespace

uint64_t ParseMemoryLimit(const std::string& text) {
  size_t digits = 0;
  uint64_t value = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    const uint64_t digit = static_cast<uint64_t>(text[digits] - '0');
    if (value > (UINT64_MAX - digit) / 10) Reject(text);
    value = value * 10 + digit;
  }
  if (digits == 0) Reject(text);
  int shift = 0;
  if (digits < text.size()) {
    if (digits + 1 != text.size()) Reject(text);
    switch (text[digits]) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
      case 'T':
      case 't':
        shift = 40;
        break;
      default:
        Reject(text);
    }
  }
  if (value == 0 || value > (UINT64_MAX >> shift)) Reject(text);
  return value << shift;
}

}  // namespace codepregen
