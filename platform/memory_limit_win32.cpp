#include <algorithm>
#include <limits>

#include "platform/memory_limit.h"
#include "platform/services_win32.h"
#include "platform/wide_text_win32.h"

// After windows.h, which it needs.
#include <psapi.h>

namespace codepregen {
namespace {

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

uint64_t Less(uint64_t limit, uint64_t held) { return limit > held ? limit - held : 0; }

class Win32MemoryLimits final : public MemoryLimits {
 public:
  uint64_t SystemHeadroom() override {
    // What the process holds: its committed memory is what both the
    // machine and a job object count.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    const uint64_t committed =
        GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))
            ? static_cast<uint64_t>(counters.PagefileUsage)
            : 0;
    uint64_t headroom = kNone;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (GlobalMemoryStatusEx(&status)) headroom = Less(status.ullTotalPhys, committed);
    // A job object (a service manager's or a scheduler's) may cap the
    // process, or all the processes of the job together.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof(job),
                                  nullptr)) {
      const DWORD flags = job.BasicLimitInformation.LimitFlags;
      if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) {
        headroom = std::min(headroom, Less(job.ProcessMemoryLimit, committed));
      }
      if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) {
        headroom = std::min(headroom, Less(job.JobMemoryLimit, committed));
      }
    }
    return headroom;
  }
  bool OperatorLimit(std::string* text) override {
    std::wstring name = Utf8ToWide(kMemoryLimitVariable);
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      text->clear();  // set, but empty
      return true;
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name.c_str(), &value[0], size);
    value.resize(std::min<DWORD>(length, size));
    *text = WideToUtf8(value);
    return true;
  }
};

}  // namespace

MemoryLimits* Win32MemoryLimitsInstance() {
  static Win32MemoryLimits limits;
  return &limits;
}

}  // namespace codepregen
