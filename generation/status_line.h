// The status table of the progress report.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace codepregen {

constexpr char kStatusHeader[] = "  Date  |  Time  |  Codes |  Err100  !  Err1000";

// "DD.MM.YY HH:NN:SS", the count in 9 characters, both averages in 10 with
// three decimals, with no separator in between.
std::string StatusLine(const CalendarTime& now, uint32_t code_count, double err100, double err1000);

}  // namespace codepregen
