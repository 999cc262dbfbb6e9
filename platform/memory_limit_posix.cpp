#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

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

Holdings ReadHoldings() {
  Holdings held;
  std::ifstream status("/proc/self/status");
  std::string name;
  uint64_t kilobytes;
  while (status >> name) {
    if (name == "VmSize:" && status >> kilobytes) held.address_space = kilobytes * 1024;
    if (name == "VmData:" && status >> kilobytes) held.data = kilobytes * 1024;
    if (name == "VmRSS:" && status >> kilobytes) held.resident = kilobytes * 1024;
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return held;
}

uint64_t Less(uint64_t limit, uint64_t held) { return limit > held ? limit - held : 0; }

uint64_t ResourceLimit(int resource) {
  rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNone;
  return static_cast<uint64_t>(limit.rlim_cur);
}

// A limit file of the memory controller: a number of bytes, or "max" (v2),
// or a number so large it means none (v1 writes the largest page-aligned
// value); kNone for those and for a file that is missing or unreadable.
uint64_t ReadLimitFile(const std::string& path) {
  std::ifstream file(path);
  std::string text;
  if (!(file >> text) || text.empty() ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return kNone;
  }
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || value >= (1ULL << 62)) return kNone;
  return value;
}

// The smallest limit named |file| in the control group |group| (a path
// below the hierarchy mounted at |mount| whose root is |root|) and in each
// group above it: a parent's limit binds its children too.
uint64_t GroupLimit(const std::string& mount, const std::string& root, std::string group,
                    const std::string& file) {
  // In a container the hierarchy's root may be mounted rather than the
  // system's: the process's path starts with the mounted root.
  if (root != "/" && group.compare(0, root.size(), root) == 0) group.erase(0, root.size());
  uint64_t smallest = kNone;
  for (;;) {
    smallest = std::min(smallest, ReadLimitFile(mount + group + "/" + file));
    const size_t slash = group.rfind('/');
    if (slash == std::string::npos || group.empty()) break;
    group.erase(slash);
  }
  return smallest;
}

// The memory limit of the process's control groups: cgroup v2's memory.max
// and v1's memory.limit_in_bytes, where such a hierarchy is mounted.
uint64_t ControlGroupLimit() {
  // Mount points: field 4 is the mounted root, 5 the mount point, and after
  // the " - " separator the file system type and its options.
  std::string v2_mount, v2_root, v1_mount, v1_root;
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source, options;
    tail >> type >> source >> options;
    if (type == "cgroup2" && v2_mount.empty()) {
      v2_mount = point;
      v2_root = root;
    } else if (type == "cgroup" && v1_mount.empty() &&
               ("," + options + ",").find(",memory,") != std::string::npos) {
      v1_mount = point;
      v1_root = root;
    }
  }
  // Membership: "0::PATH" for v2, "N:memory:PATH" (or with other
  // controllers beside memory) for v1.
  uint64_t smallest = kNone;
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path == "/") path.clear();
    if (controllers.empty() && !v2_mount.empty()) {
      smallest = std::min(smallest, GroupLimit(v2_mount, v2_root, path, "memory.max"));
    } else if (!v1_mount.empty() &&
               ("," + controllers + ",").find(",memory,") != std::string::npos) {
      smallest = std::min(smallest, GroupLimit(v1_mount, v1_root, path, "memory.limit_in_bytes"));
    }
  }
  return smallest;
}

uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return kNone;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

class PosixMemoryLimits final : public MemoryLimits {
 public:
  uint64_t SystemHeadroom() override {
    const Holdings held = ReadHoldings();
    uint64_t headroom = kNone;
    auto consider = [&](uint64_t limit, uint64_t against) {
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
