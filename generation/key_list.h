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

// The key list of codes of |code_len| digits: |text| parsed as above, and
// for the lengths whose codes carry a key (CarriesKey) a Failure when it
// names none, for there is nothing to put in them or to check them against.
KeyList KeyListForLength(const std::string& text, int code_len);

// What is wrong with |text| as a key list, in words for the operator: which
// item (counted from 1) and why, for the first item that fails as the
// parsing fails on it, or why the list names no key. Items are quoted with
// their control characters escaped. Empty for a list that names a key.
std::string KeyListProblem(const std::string& text);

}  // namespace codepregen
