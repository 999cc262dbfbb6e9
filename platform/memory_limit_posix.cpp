/*
 * Works out how many more bytes this process may take on a POSIX system, and hands over the
 * operator's own limit as raw text. The holdings are read from /proc once; each limit found is
 * then reduced by the holding it counts, and the smallest remainder wins. A source that cannot be
 * read yields kNone and drops out, so a failed lookup never lowers the result.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "platform/control_group_posix.h"
#include "platform/memory_limit.h"
#include "platform/posix_services.h"

namespace codepregen {
namespace {

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

// What the process holds now, in the measures the limits count.
struct Holdings {
  uint64_t address_space = 0;  // VmSize: what RLIMIT_AS counts
  uint64_t data = 0;           // VmData: what RLIMIT_DATA counts
  uint64_t resident = 0;       // VmRSS: what physical memory and cgroups count
};

// If the status file cannot be opened, the holdings stay zero and each limit then counts in full.
Holdings ReadHoldings() {
  Holdings held;
  std::ifstream status("/proc/self/status");
  std::string name;
  uint64_t kilobytes;
  while (status >> name) {
    if (name == "VmSize:" && status >> kilobytes) held.address_space = kilobytes * 1024;
    if (name == "VmData:" && status >> kilobytes) held.data = kilobytes * 1024;
    if (name == "VmRSS:" && status >> kilobytes) held.resident = kilobytes * 1024;
    // Drops the unit and the rest of the line, so that the next word read is a field name.
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return held;
}

// Stops at zero because unsigned subtraction would wrap: 8 GiB less 9 GiB held gives 0, not a huge
// headroom.
uint64_t Less(uint64_t limit, uint64_t held) { return limit > held ? limit - held : 0; }

uint64_t ResourceLimit(int resource) {
  rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNone;
  return static_cast<uint64_t>(limit.rlim_cur);
}

// The whole text of a file, false when it cannot be opened or read.
bool ReadWholeTextFile(const std::string& path, std::string* text) {
  std::ifstream file(path);
  if (!file) return false;
  std::ostringstream contents;
  contents << file.rdbuf();
  if (file.bad()) return false;
  *text = contents.str();
  return true;
}

// The memory limit of the process's control groups, where such a hierarchy
// is mounted.
uint64_t ControlGroupLimit() {
  std::string mount_table;
  std::string membership;
  if (!ReadWholeTextFile("/proc/self/mountinfo", &mount_table) ||
      !ReadWholeTextFile("/proc/self/cgroup", &membership)) {
    return kNone;
  }
  return ControlGroupMemoryLimit(mount_table, membership, ReadWholeTextFile);
}

uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  // sysconf reports failure as -1, which the casts below would turn into an enormous size.
  if (pages <= 0 || page_size <= 0) return kNone;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

class PosixMemoryLimits final : public MemoryLimits {
 public:
  uint64_t SystemHeadroom() override {
    const Holdings held = ReadHoldings();
    uint64_t headroom = kNone;
    auto consider = [&](uint64_t limit, uint64_t against) {
      // kNone must be skipped: less the holdings it would pass for a real limit. With 16 GiB of
      // memory, 1 GiB resident, and a 4 GiB address-space limit, 2 GiB used, the result is min(15,
      // 2) = 2 GiB.
      if (limit != kNone) headroom = std::min(headroom, Less(limit, against));
    };
    consider(PhysicalMemory(), held.resident);
    consider(ControlGroupLimit(), held.resident);
    consider(ResourceLimit(RLIMIT_AS), held.address_space);
    consider(ResourceLimit(RLIMIT_DATA), held.data);
    return headroom;
  }
  bool OperatorLimit(std::string* text) override {
    const char* value = std::getenv(kMemoryLimitVariable);
    if (!value) return false;
    *text = value;
    return true;
  }
};

}  // namespace

MemoryLimits* PosixMemoryLimitsInstance() {
  static PosixMemoryLimits limits;
  return &limits;
}

}  // namespace codepregen
