// The system's cryptographically secure random generator.
#pragma once

#include <cstddef>

namespace codepregen {

class EntropySource {
 public:
  virtual ~EntropySource() = default;
  // Fills |size| bytes. Throws OsFailure when the system cannot.
  virtual void Fill(void* buffer, size_t size) = 0;
};

}  // namespace codepregen
