#include "generation/neighbour_pins.h"

#include <string_view>

#include "generation/bit_mix.h"

namespace codepregen {
namespace {

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Value of a digit text; REQUIRES: AllDigits(text), text.size() <= 14.
CodeValue DigitsValue(std::string_view text) {
  CodeValue value = 0;
  for (char c : text) value = (value << 4) | static_cast<unsigned>(c - '0');
  return value;
}

// A digit text of up to 14 characters as one key: its packed digits, and its
// length above them, so that "012" and "12" stay apart.
uint64_t TextKey(CodeValue digits, int length) {
  return digits | (static_cast<uint64_t>(length) << 56);
}

}  // namespace

// A set of keys with open addressing: one probe sequence in a flat array, no
// allocation on look-up. No key has all bits set, so that marks a free slot.
class NeighbourPins::KeySet {
 public:
  void Insert(uint64_t key) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    size_t pos = Home(key);
    while (slots_[pos] != kFree) {
      if (slots_[pos] == key) return;
      pos = (pos + 1) & (slots_.size() - 1);
    }
    slots_[pos] = key;
    ++count_;
  }
  bool Contains(uint64_t key) const {
    if (count_ == 0) return false;
    for (size_t pos = Home(key); slots_[pos] != kFree; pos = (pos + 1) & (slots_.size() - 1)) {
      if (slots_[pos] == key) return true;
    }
    return false;
  }

 private:
  static constexpr uint64_t kFree = ~uint64_t{0};
  size_t Home(uint64_t key) const {
    return static_cast<size_t>(MixBits(key) & (slots_.size() - 1));
  }
  void Grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, kFree);
    count_ = 0;
    for (uint64_t key : old) {
      if (key != kFree) Insert(key);
    }
  }

  std::vector<uint64_t> slots_;
  size_t count_ = 0;
};

// The candidate's text is all digits. A text occurs in it exactly when the
// text is all digits and equals one of its windows of the same length; the
// candidate's text occurs in a longer text exactly when it equals one of that
// text's windows of its length that are all digits. So both tests become
// look-ups of windows in sets: for the shorter PINs, one per window of each
// length present (for PINs of length L-1, the first and the last L-1
// digits); for the longer PINs, one, of the candidate itself among the
// windows of every longer PIN (of a PIN of length L+1, its first and its
// last L digits).
NeighbourPins::NeighbourPins(int code_len, std::vector<std::string> shorter,
                             std::vector<std::string> longer)
    : code_len_(code_len),
      shorter_(std::move(shorter)),
      longer_(std::move(longer)),
      shorter_set_(std::make_unique<KeySet>()),
      longer_set_(std::make_unique<KeySet>()) {
  const size_t len = static_cast<size_t>(code_len_);
  bool present[kMaxCodeLen + 1] = {};
  for (const std::string& pin : shorter_) {
    // Empty entries never count; longer ones or ones with other characters
    // than digits cannot occur in a candidate's text.
    if (pin.empty() || pin.size() > len || !AllDigits(pin)) continue;
    const int length = static_cast<int>(pin.size());
    shorter_set_->Insert(TextKey(DigitsValue(pin), length));
    present[length] = true;
  }
  // The usual length first: most candidates that fail, fail there.
  if (present[code_len_ - 1]) shorter_lengths_.push_back(code_len_ - 1);
  for (int length = 1; length <= code_len_; ++length) {
    if (present[length] && length != code_len_ - 1) shorter_lengths_.push_back(length);
  }
  for (const std::string& pin : longer_) {
    if (pin.size() < len) continue;
    std::string_view view = pin;
    for (size_t start = 0; start + len <= pin.size(); ++start) {
      std::string_view window = view.substr(start, len);
      if (AllDigits(window)) {
        longer_set_->Insert(TextKey(DigitsValue(window), code_len_));
        has_longer_ = true;
      }
    }
  }
}

NeighbourPins::~NeighbourPins() = default;

bool NeighbourPins::NoShorterPinInside(CodeValue candidate) const {
  for (int length : shorter_lengths_) {
    const CodeValue mask = LowGroups(length);
    for (int shift = 0; shift + length <= code_len_; ++shift) {
      CodeValue window = (candidate >> (4 * shift)) & mask;
      if (shorter_set_->Contains(TextKey(window, length))) return false;
    }
  }
  return true;
}

bool NeighbourPins::NotInsideLongerPin(CodeValue candidate) const {
  return !has_longer_ || !longer_set_->Contains(TextKey(candidate, code_len_));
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
