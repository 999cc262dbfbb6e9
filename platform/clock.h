// Time sources: a wrapping millisecond tick count for intervals, the local
// date and time for status lines, the UTC time of day for seeding.
#pragma once

#include <cstdint>

namespace codepregen {

struct CalendarTime {
  int year = 0;  // full year, e.g. 2024
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; wraps around after 2^32.
  virtual uint32_t TickCount() = 0;
  virtual CalendarTime LocalNow() = 0;
  virtual CalendarTime UtcNow() = 0;
};

}  // namespace codepregen
