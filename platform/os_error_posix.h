// The system's own text for an error number, as an OsFailure.
#pragma once

#include <cstring>
#include <string>

#include "platform/failure.h"

namespace codepregen {

inline OsFailure OsError(int error) { return OsFailure(std::strerror(error)); }

}  // namespace codepregen
