// The memory limit of the process's control groups (Linux), found from the
// text of /proc/self/mountinfo, /proc/self/cgroup and the groups' limit
// files. The parse decides whether a run stops at its ceiling with its codes
// saved or is killed by the kernel for want of memory, so it is kept apart
// from the reading of the files: a test hands it the text of each.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace codepregen {

constexpr uint64_t kNoControlGroupLimit = UINT64_MAX;

// The value of a limit file of the memory controller: a number of bytes;
// kNoControlGroupLimit for "max" (v2), for a number so large that it means
// none (v1 writes the largest page-aligned value), and for any other text.
uint64_t ParseControlGroupLimit(std::string_view text);

// Reads the file at |path| into |text|; false when it cannot be read.
using ReadTextFile = std::function<bool(const std::string& path, std::string* text)>;

// The smallest memory limit that binds the process: cgroup v2's memory.max
// and v1's memory.limit_in_bytes of each group the process belongs to
// (|membership|, the text of /proc/self/cgroup) and of every group above it,
// in the hierarchies that |mount_table| (the text of /proc/self/mountinfo)
// shows mounted. The limit files are read through |read|, and only files
// inside those mounts. kNoControlGroupLimit when none is found.
uint64_t ControlGroupMemoryLimit(std::string_view mount_table, std::string_view membership,
                                 const ReadTextFile& read);

}  // namespace codepregen
