// The key list parser on arbitrary text: it either yields at most 128 keys
// or fails with a Failure; nothing else may come out of it. What it yields
// is checked against the parser itself on the list's first item and the
// rest, for a list is its items one after the other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "generation/code_value.h"
#include "generation/key_list.h"
#include "generation/shown_text.h"
#include "platform/failure.h"

using namespace codepregen;

namespace {

// The keys, or the failure as its kind and message.
struct Outcome {
  std::vector<uint8_t> keys;
  bool failed = false;
  bool conversion = false;
  std::string message;
};

Outcome Parse(const std::string& text) {
  Outcome outcome;
  try {
    const KeyList keys = ParseGenKeys(text);
    FUZZ_CHECK(keys.KeyCount >= 0 && keys.KeyCount <= kMaxKeys);
    outcome.keys.assign(keys.KeyTable, keys.KeyTable + keys.KeyCount);
  } catch (const ConversionFailure& failure) {
    outcome.failed = true;
    outcome.conversion = true;
    outcome.message = failure.Message();
  } catch (const Failure& failure) {
    outcome.failed = true;
    outcome.message = failure.Message();
  }
  return outcome;
}

bool operator==(const Outcome& a, const Outcome& b) {
  return a.keys == b.keys && a.failed == b.failed && a.conversion == b.conversion &&
         a.message == b.message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Outcome whole = Parse(text);

  if (whole.conversion) {
    // The message quotes a piece of the list (an item, or at most 50
    // characters of a range's upper bound), its control characters (zero
    // bytes included) escaped: nothing in it is left to escape.
    const std::string tail = "' is not a valid integer value";
    const std::string& message = whole.message;
    FUZZ_CHECK(message.size() >= tail.size() + 1 && message[0] == '\'');
    FUZZ_CHECK(message.compare(message.size() - tail.size(), tail.size(), tail) == 0);
    const std::string quoted = message.substr(1, message.size() - tail.size() - 1);
    FUZZ_CHECK(ShownText(quoted) == quoted);
    // The piece is shown as it is shown in the whole list: it is never cut
    // inside a character, which would show bytes the list does not hold.
    FUZZ_CHECK(ShownText(text).find(quoted) != std::string::npos);
  } else if (whole.failed) {
    FUZZ_CHECK(whole.message == "Список ключей генерации содержит больше 128 ключей");
  }

  const size_t comma = text.find(',');
  if (comma == std::string::npos) {
    // One plain number is one key: its low eight bits.
    if (text.find('-') == std::string::npos) {
      int32_t value = 0;
      bool number = true;
      try {
        value = IntegerFromText(text);
      } catch (const ConversionFailure&) {
        number = false;
      }
      FUZZ_CHECK(whole.failed == !number);
      if (number) {
        FUZZ_CHECK(whole.keys.size() == 1 && whole.keys[0] == static_cast<uint8_t>(value & 0xFF));
      }
    }
    return 0;
  }

  // The first item, then the rest: the first item's failure is the list's;
  // after it, a trailing comma adds nothing, and otherwise the rest's keys
  // follow the first item's, 128 keys at most.
  const Outcome first = Parse(text.substr(0, comma));
  if (first.failed) {
    FUZZ_CHECK(whole == first);
    return 0;
  }
  const std::string rest_text = text.substr(comma + 1);
  if (rest_text.empty()) {
    FUZZ_CHECK(whole == first);
    return 0;
  }
  const Outcome rest = Parse(rest_text);
  if (rest.failed) {
    // The same failure, unless the first item's keys overflowed the table
    // on the way to it.
    FUZZ_CHECK(whole.failed);
    FUZZ_CHECK(!whole.conversion || whole == rest);
    return 0;
  }
  if (first.keys.size() + rest.keys.size() > static_cast<size_t>(kMaxKeys)) {
    FUZZ_CHECK(whole.failed && !whole.conversion);
    return 0;
  }
  std::vector<uint8_t> keys = first.keys;
  keys.insert(keys.end(), rest.keys.begin(), rest.keys.end());
  FUZZ_CHECK(!whole.failed && whole.keys == keys);
  return 0;
}
