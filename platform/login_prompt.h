// The database login: who connects and with what password. The password is
// never echoed, printed or logged.
#pragma once

#include <memory>
#include <string>

namespace codepregen {

class LoginPrompt {
 public:
  virtual ~LoginPrompt() = default;
  // Asks the operator for the login to |database| under |caption|; |user|
  // comes in with the configured user name and may be changed. Returns false
  // when the operator cancels.
  virtual bool Ask(const std::string& caption, const std::string& database, std::string* user,
                   std::string* password) = 0;
};

// The login of this machine. On Linux: when ISC_USER or ISC_PASSWORD is set
// (the database client's own convention) they are used without asking;
// otherwise the controlling terminal asks, with the password unechoed, and an
// end of input cancels; without a terminal the configured user name and an
// empty password are used.
std::unique_ptr<LoginPrompt> MakeSystemLoginPrompt();

}  // namespace codepregen
