/*
 * Takes intervals from the monotonic clock and dates from the wall clock; local and UTC time share
 * one path and differ only in the function that splits the seconds.
 */
#include <sys/time.h>
#include <time.h>

#include "platform/clock.h"
#include "platform/posix_services.h"

namespace codepregen {
namespace {

CalendarTime FromTm(const struct tm& tm, long microseconds) {
  CalendarTime t;
  // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.millisecond = static_cast<int>(microseconds / 1000);
  return t;
}

class PosixClock final : public Clock {
 public:
  uint32_t TickCount() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Dropping the high bits makes the promised wrap: 4294967301 ms returns 5.
    return static_cast<uint32_t>(ms);
  }
  CalendarTime LocalNow() override { return Now(localtime_r); }
  CalendarTime UtcNow() override { return Now(gmtime_r); }

 private:
  static CalendarTime Now(struct tm* (*split)(const time_t*, struct tm*)) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    split(&tv.tv_sec, &tm);
    return FromTm(tm, tv.tv_usec);
  }
};

}  // namespace

Clock* PosixClockInstance() {
  static PosixClock clock;
  return &clock;
}

}  // namespace codepregen
