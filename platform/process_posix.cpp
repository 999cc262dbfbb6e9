#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/os_error_posix.h"
#include "platform/posix_services.h"
#include "platform/process.h"

namespace codepregen {
namespace {

// The lowest normal thread priority on Windows sits well below normal
// but above idle: niceness 10 is its counterpart.
constexpr int kLowestNormalNiceness = 10;

class PosixProcess final : public Process {
 public:
  bool LowerThreadPriority() override {
    // On Linux the niceness of a thread id applies to that thread alone.
    id_t thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) return false;
    // An operator who started the generator lower (nice -n 19) meant it.
    if (current >= kLowestNormalNiceness) return true;
    return setpriority(PRIO_PROCESS, thread, kLowestNormalNiceness) == 0;
  }
  std::string ProgramPath() override {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length < 0) throw OsError(errno);
    return std::string(buffer, static_cast<size_t>(length));
  }
  std::string ProgramDirectory() override {
    std::string path = ProgramPath();
    return path.substr(0, path.rfind('/') + 1);
  }
  bool IsProgramDirectory(const std::string& folder) override {
    // The same folder is the same inode, whatever path leads there.
    struct stat named, own;
    return !folder.empty() && stat(folder.c_str(), &named) == 0 &&
           stat(ProgramDirectory().c_str(), &own) == 0 && named.st_dev == own.st_dev &&
           named.st_ino == own.st_ino;
  }
  std::string UserName() override {
    // The real user: the one who ran the program, whatever it may act as.
    const uid_t uid = getuid();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
      return found->pw_name;
    }
    return std::to_string(uid);
  }
};

}  // namespace

Process* PosixProcessInstance() {
  static PosixProcess process;
  return &process;
}

}  // namespace codepregen
