// The key list: "1,5-7" names keys 1, 5, 6 and 7.
#pragma once

#include <cstdint>
#include <string>

namespace codepregen {

constexpr int kMaxKeys = 128;

struct KeyList {
  uint8_t KeyTable[kMaxKeys] = {};
  int32_t KeyCount = 0;
};

// Throws ConversionFailure for an item that is not an integer, and Failure
// when the list names more than kMaxKeys keys.
KeyList ParseGenKeys(const std::string& text);

}  // namespace codepregen
