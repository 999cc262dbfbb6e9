// The database login: who connects and with what password. The password is
// never echoed, printed or logged.
#pragma once

#include <memory>
#include <string>

namespace codepregen {

// How the login that Ask gave came about, for what the run tells the
// operator before connecting and after a refusal.
struct LoginOrigin {
  // The login would have been asked for, but there was no terminal (a
  // service, cron, setsid): the user name stayed as configured and the
  // password, unless a file gave it, empty.
  bool no_terminal = false;
  // The file the password was read from (CODEPREGEN_PASSWORD_FILE); empty
  // when it came from elsewhere.
  std::string password_file;
};

class LoginPrompt {
 public:
  virtual ~LoginPrompt() = default;
  // Asks the operator for the login to |database| under |caption|; |user|
  // comes in with the configured user name and may be changed. Returns false
  // when the operator cancels. |origin| says how the login came about. A
  // password file that cannot be used throws PasswordFileRefused.
  virtual bool Ask(const std::string& caption, const std::string& database, std::string* user,
                   std::string* password, LoginOrigin* origin) = 0;
};

// The login of this machine. The password: from the file that
// CODEPREGEN_PASSWORD_FILE names when it is set, else from ISC_PASSWORD (the
// database client's own convention). The user name: from ISC_USER. What
// neither gives is asked on the terminal (the controlling terminal on Linux,
// the console on Windows), the password unechoed, unless ISC_USER or
// ISC_PASSWORD is set, which answers without asking as the client's tools
// do; an end of input cancels. Without a terminal the configured user name
// stays and the password is empty.
std::unique_ptr<LoginPrompt> MakeSystemLoginPrompt();

}  // namespace codepregen
