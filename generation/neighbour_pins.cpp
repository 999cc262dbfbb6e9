#include "generation/neighbour_pins.h"

#include <string_view>
#include <unordered_set>

namespace codepregen {
namespace {

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Value of a digit text; REQUIRES: AllDigits(text), text.size() <= 16.
CodeValue DigitsValue(std::string_view text) {
  CodeValue value = 0;
  for (char c : text) value = (value << 4) | static_cast<unsigned>(c - '0');
  return value;
}

CodeValue LowGroups(int count) {
  return count >= 16 ? ~CodeValue{0} : (CodeValue{1} << (4 * count)) - 1;
}

}  // namespace

// A text of length L-1 occurs in the candidate's text of length L only as
// its first or last L-1 characters, and the candidate's text occurs in a
// text of length L+1 only as its first or last L characters: so one set of
// values per side replaces the substring scans. Texts with other characters
// than digits can never match a candidate (its text is all digits); entries
// of unusual lengths keep the scan.
struct NeighbourPins::Lookup {
  std::unordered_set<CodeValue> shorter;           // PINs of length L-1
  std::unordered_set<CodeValue> longer_ends;       // first/last L of length L+1
  std::vector<std::string_view> shorter_others;    // other lengths up to L
  std::vector<std::string_view> longer_others;     // longer than L+1
};

NeighbourPins::NeighbourPins(int code_len, std::vector<std::string> shorter,
                             std::vector<std::string> longer)
    : code_len_(code_len),
      shorter_(std::move(shorter)),
      longer_(std::move(longer)),
      lookup_(std::make_unique<Lookup>()) {
  const size_t len = static_cast<size_t>(code_len_);
  for (const std::string& pin : shorter_) {
    if (pin.empty() || !AllDigits(pin)) continue;
    if (pin.size() + 1 == len) {
      lookup_->shorter.insert(DigitsValue(pin));
    } else if (pin.size() <= len) {
      lookup_->shorter_others.push_back(pin);
    }
  }
  for (const std::string& pin : longer_) {
    if (pin.size() < len) continue;
    if (pin.size() == len + 1) {
      std::string_view view = pin;
      if (AllDigits(view.substr(0, len))) lookup_->longer_ends.insert(DigitsValue(view.substr(0, len)));
      if (AllDigits(view.substr(1, len))) lookup_->longer_ends.insert(DigitsValue(view.substr(1, len)));
    } else {
      lookup_->longer_others.push_back(pin);
    }
  }
}

NeighbourPins::~NeighbourPins() = default;

bool NeighbourPins::NoShorterPinInside(CodeValue candidate) const {
  const CodeValue mask = LowGroups(code_len_ - 1);
  if (lookup_->shorter.count(candidate >> 4) || lookup_->shorter.count(candidate & mask)) {
    return false;
  }
  if (lookup_->shorter_others.empty()) return true;
  char text[kMaxCodeLen];
  CodeToDigits(candidate, code_len_, text);
  std::string_view view(text, static_cast<size_t>(code_len_));
  for (std::string_view pin : lookup_->shorter_others) {
    if (view.find(pin) != std::string_view::npos) return false;
  }
  return true;
}

bool NeighbourPins::NotInsideLongerPin(CodeValue candidate) const {
  if (lookup_->longer_ends.count(candidate)) return false;
  if (lookup_->longer_others.empty()) return true;
  char text[kMaxCodeLen];
  CodeToDigits(candidate, code_len_, text);
  std::string_view view(text, static_cast<size_t>(code_len_));
  for (std::string_view pin : lookup_->longer_others) {
    if (pin.find(view) != std::string_view::npos) return false;
  }
  return true;
}

bool NeighbourPins::NoShorterPinInsideByScan(CodeValue candidate) const {
  std::string text = CodeToText(candidate, code_len_);
  for (const std::string& pin : shorter_) {
    if (!pin.empty() && text.find(pin) != std::string::npos) return false;
  }
  return true;
}

bool NeighbourPins::NotInsideLongerPinByScan(CodeValue candidate) const {
  std::string text = CodeToText(candidate, code_len_);
  for (const std::string& pin : longer_) {
    if (pin.find(text) != std::string::npos) return false;
  }
  return true;
}

}  // namespace codepregen
