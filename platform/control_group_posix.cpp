#include "platform/control_group_posix.h"

#include <algorithm>
#include <vector>

namespace codepregen {
namespace {

// v1 writes 2^63 less a page for "no limit"; anything from 2^62 on is no
// limit a machine could hold.
constexpr uint64_t kLargestLimit = uint64_t{1} << 62;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// A path of the mount table, where the kernel writes a blank, a tab, a line
// break and a backslash as \ and three octal digits.
std::string Unescaped(std::string_view field) {
  std::string path;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

bool ListHas(std::string_view list, std::string_view item) {
  for (std::string_view part : Split(list, ',')) {
    if (part == item) return true;
  }
  return false;
}

// A hierarchy mounted at |point|, showing the hierarchy's group |root| and
// the groups below it.
struct Mount {
  std::string root;
  std::string point;
};

struct Mounts {
  std::vector<Mount> v2;         // cgroup2
  std::vector<Mount> v1_memory;  // cgroup with the memory controller
};

// Each line: ID, parent ID, device, root, mount point, mount options, any
// optional fields, "-", file system type, source, super options.
Mounts ParseMountTable(std::string_view table) {
  Mounts mounts;
  for (std::string_view line : Split(table, '\n')) {
    const std::vector<std::string_view> fields = Split(line, ' ');
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 1 >= fields.size()) continue;
    const std::string_view type = fields[dash + 1];
    const std::string_view options = dash + 3 < fields.size() ? fields[dash + 3] : "";
    Mount mount{Unescaped(fields[3]), Unescaped(fields[4])};
    if (mount.root.empty() || mount.root[0] != '/' || mount.point.empty() ||
        mount.point[0] != '/') {
      continue;
    }
    if (type == "cgroup2") {
      mounts.v2.push_back(std::move(mount));
    } else if (type == "cgroup" && ListHas(options, "memory")) {
      mounts.v1_memory.push_back(std::move(mount));
    }
  }
  return mounts;
}

// The path of |group| below the mount point of |mount| ("" for the mounted
// root itself, else starting with "/"), or false when the mount does not
// show that group: it lies outside the mounted root, or its path climbs out
// ("..", as a group outside the reader's namespace is written).
bool PathBelowMount(const Mount& mount, const std::string& group, std::string* below) {
  if (group.empty() || group[0] != '/') return false;
  for (std::string_view part : Split(group, '/')) {
    if (part == "..") return false;
  }
  *below = group;
  if (mount.root != "/") {
    if (group.compare(0, mount.root.size(), mount.root) != 0 ||
        (group.size() > mount.root.size() && group[mount.root.size()] != '/')) {
      return false;
    }
    below->erase(0, mount.root.size());
  }
  while (!below->empty() && below->back() == '/') below->pop_back();
  return true;
}

// The smallest limit |file| sets in the group at |below| the mount point
// |point| and in each group above it up to the mounted root: a parent's
// limit binds its children too.
uint64_t LimitUpTheTree(const std::string& point, std::string below, const char* file,
                        const ReadTextFile& read) {
  const std::string base = point == "/" ? "" : point;
  uint64_t smallest = kNoControlGroupLimit;
  std::string text;
  for (;;) {
    if (read(base + below + "/" + file, &text)) {
      smallest = std::min(smallest, ParseControlGroupLimit(text));
    }
    if (below.empty()) break;
    below.erase(below.rfind('/'));
  }
  return smallest;
}

}  // namespace

uint64_t ParseControlGroupLimit(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  if (text.empty()) return kNoControlGroupLimit;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kNoControlGroupLimit;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (kLargestLimit - 1 - digit) / 10) return kNoControlGroupLimit;
    value = value * 10 + digit;
  }
  return value;
}

uint64_t ControlGroupMemoryLimit(std::string_view mount_table, std::string_view membership,
                                 const ReadTextFile& read) {
  const Mounts mounts = ParseMountTable(mount_table);
  uint64_t smallest = kNoControlGroupLimit;
  // Each line: hierarchy ID, controllers, the group's path. v2 has no
  // controllers ("0::/path"); a v1 line names its hierarchy's, memory
  // alone or among others.
  for (std::string_view line : Split(membership, '\n')) {
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string group(line.substr(second + 1));
    const std::vector<Mount>* candidates = nullptr;
    const char* file = nullptr;
    if (controllers.empty()) {
      candidates = &mounts.v2;
      file = "memory.max";
    } else if (ListHas(controllers, "memory")) {
      candidates = &mounts.v1_memory;
      file = "memory.limit_in_bytes";
    } else {
      continue;
    }
    // The first mount that shows the group.
    for (const Mount& mount : *candidates) {
      std::string below;
      if (!PathBelowMount(mount, group, &below)) continue;
      smallest = std::min(smallest, LimitUpTheTree(mount.point, below, file, read));
      break;
    }
  }
  return smallest;
}

}  // namespace codepregen
