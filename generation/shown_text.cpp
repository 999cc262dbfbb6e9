#include "generation/shown_text.h"

#include "generation/text_characters.h"

namespace codepregen {
namespace {

void AppendEscaped(unsigned char c, std::string* shown) {
  static const char kHex[] = "0123456789abcdef";
  *shown += "\\x";
  *shown += kHex[c >> 4];
  *shown += kHex[c & 0xF];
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
