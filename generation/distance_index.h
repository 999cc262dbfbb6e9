// Answers "is some stored code at most one digit away from this candidate?"
// without scanning every stored code.
#pragma once

#include <cstdint>
#include <memory>

#include "generation/code_value.h"

namespace codepregen {

class DistanceIndex {
 public:
  virtual ~DistanceIndex() = default;
  // Takes in codes[slot]. |codes| is the table's storage, which the index
  // reads back to verify matches; it may move between calls.
  virtual void Add(const CodeValue* codes, uint32_t slot) = 0;
  // True when some added code equals |candidate| in all but at most one of
  // the code_len digit positions. REQUIRES: |candidate| holds only decimal
  // digits (as every generator makes).
  virtual bool HasNear(const CodeValue* codes, CodeValue candidate) const = 0;
  // Bytes held, for the benchmarks.
  virtual size_t MemoryBytes() const = 0;
};

// The best index for codes of |code_len| digits.
std::unique_ptr<DistanceIndex> MakeDistanceIndex(int code_len);

}  // namespace codepregen
