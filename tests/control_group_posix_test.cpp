// The control groups' memory limit from the text of the mount table, the
// process's membership and the limit files: whether a run stops at its
// ceiling with exit status 5 or is killed by the kernel depends on it.
#include "platform/control_group_posix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace codepregen {
namespace {

// The result that means no limit. It differs from 0, which the value table below expects back as a
// real limit, so the rows compare with this constant and don't treat zero as "none".
constexpr uint64_t kNone = kNoControlGroupLimit;
// The braces make the 1 a 64-bit value before the shift, so products such as 2 * kGiB (2147483648,
// one more than a 32-bit int holds) are computed in 64 bits.
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Mount table lines as the kernel writes them.
const std::string kV2 =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
// In a v1 line the type after the dash is "cgroup" whatever the controller. What marks this as the
// memory hierarchy is the word "memory" in the last field, which may also stand in a list, as in
// the "rw,cpu,memory" row.
const std::string kV1Memory =
    "36 32 0:33 / /sys/fs/cgroup/memory rw,nosuid,nodev,noexec,relatime shared:15 - cgroup "
    "cgroup rw,memory\n";
// Also of type "cgroup", but without "memory" among its options. Rows using it put a limit file of
// 1 byte under its mount point, so reading this hierarchy by mistake changes the result.
const std::string kV1Cpu =
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:12 - cgroup cgroup "
    "rw,cpu,cpuacct\n";
// A v2 hierarchy beside the v1 ones. Its limit files are named memory.max and lie under
// /sys/fs/cgroup/unified, not directly under /sys/fs/cgroup.
const std::string kUnified =
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime shared:20 - cgroup2 cgroup2 rw\n";
// An ordinary file system that the search has to pass over. Alone, it is the table of a machine
// with no control group mounted.
const std::string kRoot = "23 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
// Mounted at the directory that holds the v1 mount points, yet no control group itself: the type
// decides, not the path.
const std::string kTmpfs = "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n";

// This is 2^63 - 4096, the largest signed 64-bit value rounded down to a 4096-byte page. It is a
// plain number, so it has to be recognised by its size, unlike the word "max" in v2.
const std::string kV1NoLimit = "9223372036854771712\n";  // what v1 writes for none

// Each row gives both texts and a small set of fake files, then expects the smallest limit found
// from the process's group up to the mounted root. In the second row 8 GiB, 1 GiB and 4 GiB give 1
// GiB, though that belongs to the parent. Files with tiny values such as 1, 2 or 3 bytes are
// decoys at paths that must not be read: one wrong path would make the result far too small and
// fail the row.
TEST(ControlGroupTest, LimitOfTheGroupsThatHoldTheProcess) {
  struct Case {
    const char* name;
    std::string mount_table;
    // Lines of the form id:controllers:path, where v2 has id 0 and no controllers. The path counts
    // from the hierarchy's root, so the mount's own root is cut off first: /docker/4f2a/worker
    // under a mount of /docker/4f2a is looked up as /worker below the mount point. The cut must
    // end at a slash, or /docker/4f2abc would pass for a group inside it.
    std::string membership;
    // Full path to content. A path left out acts as a file that can't be read.
    std::map<std::string, std::string> files;
    uint64_t limit;
  } cases[] = {
      {"v2, the group's own limit",
       kRoot + kV2,
       "0::/user.slice/user-1000.slice/session-3.scope\n",
       {{"/sys/fs/cgroup/user.slice/user-1000.slice/session-3.scope/memory.max", "2147483648\n"},
        {"/sys/fs/cgroup/user.slice/user-1000.slice/memory.max", "max\n"},
        {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
       2 * kGiB},
      {"v2 nested: a parent's smaller limit binds",
       kRoot + kV2,
       "0::/system.slice/batch.service/job\n",
       {{"/sys/fs/cgroup/system.slice/batch.service/job/memory.max", "8589934592\n"},
        {"/sys/fs/cgroup/system.slice/batch.service/memory.max", "1073741824\n"},
        {"/sys/fs/cgroup/system.slice/memory.max", "4294967296\n"}},
       1 * kGiB},
      {"v2 nested: the smallest on the way up, wherever it is",
       kRoot + kV2,
       "0::/a/b/c\n",
       {{"/sys/fs/cgroup/a/b/c/memory.max", "max\n"},
        {"/sys/fs/cgroup/a/b/memory.max", "3221225472\n"},
        {"/sys/fs/cgroup/a/memory.max", "536870912\n"}},
       512 * kMiB},
      {"v2 container root: its own namespace shows it as /",
       kRoot + kV2,
       "0::/\n",
       {{"/sys/fs/cgroup/memory.max", "268435456\n"}},
       256 * kMiB},
      {"v2, \"max\" all the way up",
       kRoot + kV2,
       "0::/user.slice/app\n",
       {{"/sys/fs/cgroup/user.slice/app/memory.max", "max\n"},
        {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
       kNone},
      {"v2, no limit file (the controller not enabled)",
       kRoot + kV2,
       "0::/user.slice/app\n",
       {},
       kNone},
      {"v2 mounted twice: the mount that shows the group",
       kRoot + "50 23 0:26 /other /mnt/other rw - cgroup2 cgroup2 rw\n" + kV2,
       "0::/app\n",
       {{"/mnt/other/memory.max", "1\n"}, {"/sys/fs/cgroup/app/memory.max", "1048576\n"}},
       1 * kMiB},
      {"v1 memory hierarchy",
       kRoot + kTmpfs + kV1Cpu + kV1Memory,
       "10:cpu,cpuacct:/\n4:memory:/process_api/ecdf\n1:name=systemd:/\n",
       {{"/sys/fs/cgroup/memory/process_api/ecdf/memory.limit_in_bytes", "1073741824\n"},
        {"/sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", kV1NoLimit},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", kV1NoLimit},
        {"/sys/fs/cgroup/cpu,cpuacct/memory.limit_in_bytes", "1\n"}},
       1 * kGiB},
      {"v1, no limit: the largest page-aligned value",
       kRoot + kTmpfs + kV1Memory,
       "4:memory:/user.slice\n",
       {{"/sys/fs/cgroup/memory/user.slice/memory.limit_in_bytes", kV1NoLimit},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", kV1NoLimit}},
       kNone},
      {"v1 memory beside other controllers in one hierarchy",
       kRoot + "36 32 0:33 / /sys/fs/cgroup/mem rw - cgroup cgroup rw,cpu,memory\n",
       "4:cpu,memory:/job\n",
       {{"/sys/fs/cgroup/mem/job/memory.limit_in_bytes", "4096\n"}},
       4096},
      {"v1 container: the group itself is the mounted root",
       kRoot + kTmpfs +
           "36 32 0:33 /docker/4f2a /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
       "4:memory:/docker/4f2a\n",
       {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "536870912\n"},
        {"/sys/fs/cgroup/memory/docker/4f2a/memory.limit_in_bytes", "1\n"}},
       512 * kMiB},
      {"v1 container: a group below the mounted root",
       kRoot + kTmpfs +
           "36 32 0:33 /docker/4f2a /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
       "4:memory:/docker/4f2a/worker\n",
       {{"/sys/fs/cgroup/memory/worker/memory.limit_in_bytes", "1048576\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "536870912\n"}},
       1 * kMiB},
      {"v1: a group beside the mounted root is not below it",
       kRoot + kTmpfs +
           "36 32 0:33 /docker/4f2a /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
       "4:memory:/docker/4f2abc\n",
       {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "1\n"},
        {"/sys/fs/cgroup/memorybc/memory.limit_in_bytes", "2\n"},
        {"/sys/fs/cgroup/memory/bc/memory.limit_in_bytes", "3\n"}},
       kNone},
      {"hybrid: v2 without the memory controller, v1 with it",
       kRoot + kTmpfs + kV1Memory + kUnified,
       "4:memory:/user.slice\n0::/user.slice\n",
       {{"/sys/fs/cgroup/memory/user.slice/memory.limit_in_bytes", "2097152\n"}},
       2 * kMiB},
      {"both hierarchies limit: the smaller",
       kRoot + kTmpfs + kV1Memory + kUnified,
       "4:memory:/a\n0::/a\n",
       {{"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", "2097152\n"},
        {"/sys/fs/cgroup/unified/a/memory.max", "1048576\n"}},
       1 * kMiB},
      {"a mount point with a blank, written \\040",
       kRoot + "30 23 0:26 / /run/my\\040cgroups rw - cgroup2 cgroup2 rw\n",
       "0::/app\n",
       {{"/run/my cgroups/app/memory.max", "65536\n"}},
       65536},
      {"a group outside the namespace climbs out with ..: not shown",
       kRoot + kV2,
       "0::/../../system.slice\n",
       {{"/sys/fs/cgroup/memory.max", "1\n"}, {"/sys/fs/system.slice/memory.max", "2\n"}},
       kNone},
      {"no control group mounted",
       kRoot,
       "0::/user.slice\n",
       {{"/sys/fs/cgroup/user.slice/memory.max", "1\n"}},
       kNone},
      {"membership in no hierarchy with memory",
       kRoot + kTmpfs + kV1Cpu + kV1Memory,
       "10:cpu,cpuacct:/job\n1:name=systemd:/job\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/job/memory.limit_in_bytes", "1\n"},
        {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "2\n"}},
       kNone},
      {"garbage in both texts",
       "not a mount table\n- - -\n1 2 3 4\n\n",
       "garbage\n::\n0:\n4:memory:relative/path\n",
       {{"/sys/fs/cgroup/memory.max", "1\n"}},
       kNone},
      {"a garbage limit file sets no limit",
       kRoot + kV2,
       "0::/a/b\n",
       {{"/sys/fs/cgroup/a/b/memory.max", "12 GB\n"}, {"/sys/fs/cgroup/a/memory.max", "-1\n"}},
       kNone},
      {"empty texts", "", "", {}, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadTextFile read = [&](const std::string& path, std::string* text) {
      // The path must match to the character. For the group "/" a doubled slash before memory.max
      // would find nothing, and the container root row would report no limit instead of 256 MiB.
      const auto file = c.files.find(path);
      if (file == c.files.end()) return false;
      *text = file->second;
      return true;
    };
    EXPECT_EQ(ControlGroupMemoryLimit(c.mount_table, c.membership, read), c.limit);
  }
}

// The boundary is 2^62: one byte less is still a limit, 2^62 itself is none. Blanks around the
// number are accepted, but anything else beside the digits makes the text count as no limit. An
// overflowing number has to end there too, since 2^64 wrapped to 64 bits would be 0, the strictest
// limit of all.
TEST(ControlGroupTest, LimitFileValues) {
  const struct {
    const char* text;
    uint64_t limit;
  } cases[] = {
      {"1073741824\n", 1 * kGiB},
      {"4096", 4096},
      {"0\n", 0},  // a real limit: nothing may be taken
      {" 65536 \n", 65536},
      {"4611686018427387903\n", (uint64_t{1} << 62) - 1},
      {"max\n", kNone},
      {"9223372036854771712\n", kNone},
      {"4611686018427387904\n", kNone},
      {"18446744073709551616\n", kNone},  // 2^64: would wrap
      {"99999999999999999999999999\n", kNone},
      {"", kNone},
      {"\n", kNone},
      {"-1\n", kNone},
      {"1e9\n", kNone},
      {"12 34\n", kNone},
      {"0x1000\n", kNone},
  };
  for (const auto& c : cases) {
    // Printed as a std::string, the text appears quoted and with its newline escaped, so the empty
    // row and the "\n" row can be told apart in a failure. A bare char pointer would print its
    // address as well.
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(ParseControlGroupLimit(c.text), c.limit);
  }
}

}  // namespace
}  // namespace codepregen
