/*
 * Formats one progress row in a single bounded snprintf call.
 */
#include "generation/status_line.h"

#include <cstdio>

namespace codepregen {

std::string StatusLine(const CalendarTime& now, uint32_t code_count, double err100,
                       double err1000) {
  char line[128];
  // Widths are minimums: a count of 1000000000 takes ten characters and pushes both averages
  // right.
  std::snprintf(line, sizeof(line), "%02d.%02d.%02d %02d:%02d:%02d%*u%*.3f%*.3f", now.day,
                now.month, now.year % 100, now.hour, now.minute, now.second, kStatusCountWidth,
                code_count, kStatusAverageWidth, err100, kStatusAverageWidth, err1000);
  return line;
}

}  // namespace codepregen
