// The status table of the progress report.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace codepregen {

constexpr char kStatusHeader[] = "  Date  |  Time  |  Codes |  Err100  !  Err1000";

// The layout of a status line: "DD.MM.YY HH:NN:SS", the count right-aligned
// in 9 characters, both averages in 10 with three decimals, with no separator
// in between. Operators' scripts read these columns.
constexpr int kStatusTimeWidth = 17;
constexpr int kStatusCountWidth = 9;
constexpr int kStatusAverageWidth = 10;
constexpr int kStatusLineWidth = kStatusTimeWidth + kStatusCountWidth + 2 * kStatusAverageWidth;

std::string StatusLine(const CalendarTime& now, uint32_t code_count, double err100, double err1000);

}  // namespace codepregen
