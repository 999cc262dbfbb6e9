#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/posix_services.h"
#include "platform/system_log.h"

namespace codepregen {
namespace {

constexpr char kSystemLogSocket[] = "/dev/log";
// The facility "user" and the severity "informational", as syslog(3) codes
// them: 1 * 8 + 6.
constexpr int kUserInfo = 14;
constexpr char kIdentity[] = "codepregen";

// The message in the traditional syslog form, which the journal and the
// syslog daemons read: "<14>Mar  5 14:07:09 codepregen[4711]: line".
std::string SyslogMessage(const std::string& line) {
  char stamp[32] = "";
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) != nullptr) {
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d ", kMonths[local.tm_mon % 12],
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  }
  return "<" + std::to_string(kUserInfo) + ">" + stamp + kIdentity + "[" +
         std::to_string(getpid()) + "]: " + line;
}

class Syslog final : public SystemLog {
 public:
  explicit Syslog(std::string socket_path) : path_(std::move(socket_path)) {}

  void Record(const std::string& line) override {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    const std::string message = SyslogMessage(line);
    // Most logs read datagrams; a daemon set up for a stream socket takes
    // the message ended by a zero byte, as syslog(3) sends it.
    if (Send(SOCK_DGRAM, address, message) || errno != EPROTOTYPE) return;
    Send(SOCK_STREAM, address, std::string(message) + '\0');
  }

 private:
  // False, with errno set, when the message could not be sent.
  static bool Send(int type, const sockaddr_un& address, const std::string& message) {
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool sent = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // A full log drops the line rather than holding up the run.
      sent = send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
             static_cast<ssize_t>(message.size());
    }
    const int error = errno;
    close(fd);
    errno = error;
    return sent;
  }

  std::string path_;
};

}  // namespace

std::unique_ptr<SystemLog> MakeSyslog(const std::string& socket_path) {
  return std::make_unique<Syslog>(socket_path);
}

SystemLog* PosixSystemLogInstance() {
  static std::unique_ptr<SystemLog> log = MakeSyslog(kSystemLogSocket);
  return log.get();
}

}  // namespace codepregen
