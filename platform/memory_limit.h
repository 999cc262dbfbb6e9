// How much memory the machine lets this process take, and the operator's
// own limit, for the ceiling of a generation run.
#pragma once

#include <cstdint>
#include <string>

namespace codepregen {

// The variable in which an operator sets a lower limit, e.g. 8G.
constexpr char kMemoryLimitVariable[] = "CODEPREGEN_MEMORY_LIMIT";

class MemoryLimits {
 public:
  virtual ~MemoryLimits() = default;
  // Bytes the process may still take before the system refuses it or the
  // machine runs out: for each limit in force (physical memory, the control
  // group's or job object's limit, the address-space and data-size limits)
  // that limit less what the process holds against it now; the smallest of
  // them. UINT64_MAX when no limit is known.
  virtual uint64_t SystemHeadroom() = 0;
  // The value of kMemoryLimitVariable as it stands, not checked; false
  // when it is not set (set but empty is set).
  virtual bool OperatorLimit(std::string* text) = 0;
};

}  // namespace codepregen
