// With "/max", new codes must not overlap the issued PINs one digit shorter
// or longer: no shorter PIN inside the code's text, the code's text inside no
// longer PIN.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "generation/code_value.h"

namespace codepregen {

class NeighbourPins {
 public:
  // Takes the lists as read from the database, in their order.
  NeighbourPins(int code_len, std::vector<std::string> shorter, std::vector<std::string> longer);
  ~NeighbourPins();

  // Look-ups whose cost does not depend on the lists' sizes. REQUIRES:
  // |candidate| holds code_len groups of decimal digits and nothing above.
  bool NoShorterPinInside(CodeValue candidate) const;
  bool NotInsideLongerPin(CodeValue candidate) const;
  // The plain substring scans the look-ups must agree with.
  bool NoShorterPinInsideByScan(CodeValue candidate) const;
  bool NotInsideLongerPinByScan(CodeValue candidate) const;

 private:
  class KeySet;
  int code_len_;
  std::vector<std::string> shorter_;
  std::vector<std::string> longer_;
  std::unique_ptr<KeySet> shorter_set_;  // digit texts of the shorter PINs
  std::unique_ptr<KeySet> longer_set_;   // windows of code_len of longer PINs
  std::vector<int> shorter_lengths_;     // lengths present in shorter_set_
  bool has_longer_ = false;
};

}  // namespace codepregen
