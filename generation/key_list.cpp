#include "generation/key_list.h"

#include <string_view>

#include "generation/code_value.h"
#include "generation/keyed_digit_sets.h"
#include "generation/shown_text.h"
#include "generation/text_characters.h"
#include "platform/failure.h"

namespace codepregen {
namespace {

std::string Quoted(std::string_view text) { return "\"" + ShownText(text) + "\""; }

bool IsInteger(std::string_view text) {
  try {
    IntegerFromText(text);
    return true;
  } catch (const ConversionFailure&) {
    return false;
  }
}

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

std::string KeyListProblem(const std::string& text) {
  if (text.empty()) return "список пуст";
  std::string_view rest = text;
  int64_t keys = 0;
  std::string reversed;  // the first range that names no key
  for (int number = 1;; ++number) {
    std::string_view item;
    const size_t comma = rest.find(',');
    const bool more = comma != std::string_view::npos;
    item = more ? rest.substr(0, comma) : rest;
    rest = more ? rest.substr(comma + 1) : std::string_view();
    const std::string which = "элемент " + std::to_string(number);
    if (item.empty()) {
      return which + " пуст (" +
             (number == 1 ? std::string("запятая в начале списка") : "две запятые подряд") + ")";
    }
    const size_t dash = item.find('-');
    if (dash != std::string_view::npos) {
      const std::string_view low = item.substr(0, dash);
      const std::string_view high = LeadingCharacters(item.substr(dash + 1), 50);
      const std::string range = "диапазон " + Quoted(item) + " (" + which + ")";
      if (low.empty()) return range + ": нет нижней границы перед \"-\"";
      if (!IsInteger(low)) return range + ": нижняя граница " + Quoted(low) + " не целое число";
      if (high.empty()) return range + ": нет верхней границы после \"-\"";
      if (!IsInteger(high)) {
        return range + ": верхняя граница " + Quoted(high) + " не целое число";
      }
      const int64_t from = IntegerFromText(low);
      const int64_t to = IntegerFromText(high);
      if (to < from && reversed.empty()) reversed = Quoted(item);
      if (to >= from) keys += to - from + 1;
    } else if (!IsInteger(item)) {
      return which + " " + Quoted(item) + " не целое число";
    } else {
      ++keys;
    }
    if (keys > kMaxKeys) {
      return "список называет больше " + std::to_string(kMaxKeys) +
             " ключей (предел пройден на элементе " + std::to_string(number) + " " + Quoted(item) +
             ")";
    }
    if (rest.empty()) break;
  }
  if (keys == 0) {
    return "список не называет ни одного ключа: у диапазона " + reversed +
           " нижняя граница больше верхней";
  }
  return std::string();
}

}  // namespace codepregen
