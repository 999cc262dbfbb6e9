// The system log as a syslog socket sees it: one message per line, in the
// traditional form the journal and the syslog daemons read, on a datagram
// socket or a stream one; a log that is missing costs the run nothing.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/system_log.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::TempDir;

// A socket bound at |path| as a log listens.
int ListeningSocket(int type, const std::string& path) {
  const int fd = socket(AF_UNIX, type, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  if (type == SOCK_STREAM) {
    EXPECT_EQ(listen(fd, 1), 0);
  }
  return fd;
}

const std::regex& SyslogForm() {
  static const std::regex form(
      "<14>(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] "
      "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] codepregen\\[([0-9]+)\\]: (.*)");
  return form;
}

TEST(SystemLogTest, ALineGoesToADatagramLogInSyslogForm) {
  TempDir dir;
  const std::string path = dir.File("log");
  const int log = ListeningSocket(SOCK_DGRAM, path);
  MakeSyslog(path)->Record("user ivanov: codepregen 8, generation");
  char buffer[1024];
  const ssize_t got = recv(log, buffer, sizeof buffer, 0);
  close(log);
  ASSERT_GT(got, 0);
  const std::string message(buffer, static_cast<size_t>(got));
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(message, parts, SyslogForm())) << message;
  EXPECT_EQ(parts[2].str(), std::to_string(getpid()));
  EXPECT_EQ(parts[3].str(), "user ivanov: codepregen 8, generation");
}

TEST(SystemLogTest, AStreamLogGetsTheLineEndedByAZeroByte) {
  TempDir dir;
  const std::string path = dir.File("log");
  const int log = ListeningSocket(SOCK_STREAM, path);
  MakeSyslog(path)->Record("a line");
  const int peer = accept(log, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  std::string message;
  char buffer[1024];
  for (ssize_t got; (got = read(peer, buffer, sizeof buffer)) > 0;) {
    message.append(buffer, static_cast<size_t>(got));
  }
  close(peer);
  close(log);
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(message.back(), '\0');
  message.pop_back();
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(message, parts, SyslogForm())) << message;
  EXPECT_EQ(parts[3].str(), "a line");
}

// No log on the machine, a log that is not a socket, a log that reads
// nothing: the run goes on at once.
TEST(SystemLogTest, ALogThatIsMissingOrFullDoesNotHoldUpTheRun) {
  TempDir dir;
  test_support::WriteFile(dir.File("file"), "not a socket");
  MakeSyslog(dir.File("missing"))->Record("lost");
  MakeSyslog(dir.File("file"))->Record("lost");
  MakeSyslog(std::string(200, 'x'))->Record("lost");  // longer than a socket path
  // Far more than the socket's queue holds: a send that waited for room
  // would never return.
  const int full = ListeningSocket(SOCK_DGRAM, dir.File("full"));
  auto log = MakeSyslog(dir.File("full"));
  for (int i = 0; i < 2000; ++i) log->Record(std::string(1000, 'x'));
  char buffer[2048];
  const ssize_t got = recv(full, buffer, sizeof buffer, MSG_DONTWAIT);
  ASSERT_GT(got, 0);
  std::smatch parts;
  const std::string first(buffer, static_cast<size_t>(got));
  ASSERT_TRUE(std::regex_match(first, parts, SyslogForm()));
  EXPECT_EQ(parts[3].str(), std::string(1000, 'x')) << "the first line arrived whole";
  close(full);
}

}  // namespace
}  // namespace codepregen
