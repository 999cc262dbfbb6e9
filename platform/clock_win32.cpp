#include "platform/services_win32.h"
#include "platform/wide_text_win32.h"

namespace codepregen {
namespace {

class Win32Clock final : public Clock {
 public:
  uint32_t TickCount() override;
  CalendarTime LocalNow() override;
  CalendarTime UtcNow() override;
};

CalendarTime FromSystemTime(const SYSTEMTIME& time) {
  CalendarTime result;
  result.year = time.wYear;
  result.month = time.wMonth;
  result.day = time.wDay;
  result.hour = time.wHour;
  result.minute = time.wMinute;
  result.second = time.wSecond;
  result.millisecond = time.wMilliseconds;
  return result;
}

}  // namespace

// GetTickCount wraps after 49.7 days; the interval arithmetic of the
// generation loop is unsigned and expects exactly that.
uint32_t Win32Clock::TickCount() { return GetTickCount(); }

CalendarTime Win32Clock::LocalNow() {
  SYSTEMTIME time;
  GetLocalTime(&time);
  return FromSystemTime(time);
}

CalendarTime Win32Clock::UtcNow() {
  SYSTEMTIME time;
  GetSystemTime(&time);
  return FromSystemTime(time);
}

Clock* Win32ClockInstance() {
  static Win32Clock instance;
  return &instance;
}

}  // namespace codepregen
