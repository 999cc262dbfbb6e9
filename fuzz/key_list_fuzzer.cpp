// The key list parser on arbitrary text: it either yields at most 128 keys
// or fails with a Failure; nothing else may come out of it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "generation/code_value.h"
#include "generation/key_list.h"
#include "generation/shown_text.h"
#include "platform/failure.h"

using namespace codepregen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    KeyList keys = ParseGenKeys(text);
    FUZZ_CHECK(keys.KeyCount >= 0 && keys.KeyCount <= kMaxKeys);
    // One plain number is one key: its low eight bits.
    if (text.find_first_of(",-") == std::string::npos) {
      FUZZ_CHECK(keys.KeyCount == 1);
      FUZZ_CHECK(keys.KeyTable[0] == static_cast<uint8_t>(IntegerFromText(text) & 0xFF));
    }
  } catch (const ConversionFailure& failure) {
    // The message quotes the offending item in full, its control characters
    // (zero bytes included) escaped: nothing in it is left to escape.
    const std::string message = failure.Message();
    const std::string tail = "' is not a valid integer value";
    FUZZ_CHECK(message.size() >= tail.size() + 1 && message[0] == '\'');
    FUZZ_CHECK(message.compare(message.size() - tail.size(), tail.size(), tail) == 0);
    const std::string quoted = message.substr(1, message.size() - tail.size() - 1);
    FUZZ_CHECK(ShownText(quoted) == quoted);
    if (ShownText(text) == text) FUZZ_CHECK(text.find(quoted) != std::string::npos);
  } catch (const Failure&) {
    // More than 128 keys.
  }
  return 0;
}
