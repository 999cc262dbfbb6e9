#include "generation/shown_text.h"

namespace codepregen {
namespace {

void AppendEscaped(unsigned char c, std::string* shown) {
  static const char kHex[] = "0123456789abcdef";
  *shown += "\\x";
  *shown += kHex[c >> 4];
  *shown += kHex[c & 0xF];
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of |text|, or 0
// when it does not start one (the shortest form only, no surrogates).
size_t Utf8SequenceLength(std::string_view text) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  size_t length;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  const unsigned char second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return length;
}

}  // namespace

std::string ShownText(std::string_view text, Shown how) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (how == Shown::kEveryByteVisible) {
      if (c > ' ' && c < 0x7F && c != '\\') {
        shown += static_cast<char>(c);
      } else {
        AppendEscaped(c, &shown);
      }
      ++i;
      continue;
    }
    if (c < 0x80) {
      if (c < ' ' || c == 0x7F) {
        AppendEscaped(c, &shown);
      } else {
        shown += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceLength(text.substr(i));
    // U+0080 to U+009F, the C1 controls (CSI, OSC, ...) in UTF-8.
    const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (length > 0 && !c1) {
      shown.append(text.data() + i, length);
      i += length;
    } else if (c1) {
      AppendEscaped(c, &shown);
      AppendEscaped(static_cast<unsigned char>(text[i + 1]), &shown);
      i += 2;
    } else {
      // A byte outside UTF-8: 0x80 to 0x9F are the C1 controls of an
      // eight-bit terminal; the rest are letters there, and harmless marks
      // on a UTF-8 one.
      if (c < 0xA0) {
        AppendEscaped(c, &shown);
      } else {
        shown += static_cast<char>(c);
      }
      ++i;
    }
  }
  return shown;
}

}  // namespace codepregen
