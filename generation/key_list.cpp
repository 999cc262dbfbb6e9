#include "generation/key_list.h"

#include <string_view>

#include "generation/code_value.h"
#include "generation/keyed_digit_sets.h"
#include "generation/text_characters.h"
#include "platform/failure.h"

namespace codepregen {
namespace {

void AddKey(KeyList* keys, int64_t value) {
  if (keys->KeyCount == kMaxKeys) {
    throw Failure("Список ключей генерации содержит больше 128 ключей");
  }
  keys->KeyTable[keys->KeyCount++] = static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

KeyList ParseGenKeys(const std::string& text) {
  KeyList keys;
  std::string_view rest = text;
  do {
    std::string_view item;
    size_t comma = rest.find(',');
    if (comma != std::string_view::npos) {
      item = rest.substr(0, comma);
      rest = rest.substr(comma + 1);
    } else {
      item = rest;
      rest = {};
    }
    size_t dash = item.find('-');
    if (dash != std::string_view::npos) {
      int64_t low = IntegerFromText(item.substr(0, dash));
      // At most 50 characters of the upper bound are read; counted as
      // characters, not bytes, so that a failure quotes what the operator
      // wrote rather than a letter cut in half.
      int64_t high = IntegerFromText(LeadingCharacters(item.substr(dash + 1), 50));
      // A reversed range names no key; a long one fails at its 129th key,
      // as a list of single keys that long does.
      for (int64_t key = low; key <= high; ++key) AddKey(&keys, key);
    } else {
      AddKey(&keys, IntegerFromText(item));
    }
  } while (!rest.empty());
  return keys;
}

KeyList KeyListForLength(const std::string& text, int code_len) {
  KeyList keys = ParseGenKeys(text);
  if (keys.KeyCount == 0 && CarriesKey(code_len)) {
    throw Failure("Список ключей генерации не содержит ни одного ключа");
  }
  return keys;
}

}  // namespace codepregen
