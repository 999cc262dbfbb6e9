// The distance rule by a road of its own, for tests that compare an index
// with it over large tables: a code at most one digit from a candidate
// equals it or differs from it in one of the code_len groups, so each such
// code (all sixteen values of the group, letters included) is looked up
// among the stored ones. As exact as the plain scan, and its cost does not
// grow with the table, so every candidate can be asked; the tests still ask
// the scan for some of them, so that the two references must agree.
#pragma once

#include <cstddef>
#include <unordered_set>

#include "generation/code_value.h"

namespace codepregen {

class StoredCodes {
 public:
  StoredCodes(const CodeValue* codes, size_t count, int code_len) : code_len_(code_len) {
    for (size_t i = 0; i < count; ++i) Add(codes[i]);
  }

  void Add(CodeValue code) { codes_.insert(code & LowGroups(code_len_)); }

  // REQUIRES: |candidate| has no groups above code_len.
  bool HasNear(CodeValue candidate) const {
    if (codes_.count(candidate)) return true;
    for (int g = 0; g < code_len_; ++g) {
      const CodeValue cleared = candidate & ~(CodeValue{0xF} << (4 * g));
      for (CodeValue v = 0; v < 16; ++v) {
        if (codes_.count(cleared | (v << (4 * g)))) return true;
      }
    }
    return false;
  }

 private:
  int code_len_;
  std::unordered_set<CodeValue> codes_;
};

}  // namespace codepregen
