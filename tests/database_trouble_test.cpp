// The kind of a Firebird failure, read from the error codes of the client's
// status vector as the client fills it: arguments of every shape between the
// codes, warnings after them.
#include <gtest/gtest.h>

#include <vector>

#include "database/firebird_client.h"

namespace codepregen {
namespace {

ISC_STATUS Text(const char* text) { return reinterpret_cast<ISC_STATUS>(text); }

TEST(DatabaseTroubleTest, TheErrorCodesDecideTheKind) {
  const struct {
    const char* name;
    std::vector<ISC_STATUS> status;
    DatabaseTrouble trouble;
  } cases[] = {
      {"wrong password (Firebird 3)",
       {isc_arg_gds, isc_login, isc_arg_end},
       DatabaseTrouble::kLoginRefused},
      {"authentication error",
       {isc_arg_gds, isc_login_error, isc_arg_end},
       DatabaseTrouble::kLoginRefused},
      {"closed port",
       {isc_arg_gds, isc_network_error, isc_arg_string, Text("127.0.0.1"), isc_arg_gds,
        isc_net_connect_err, isc_arg_unix, 111, isc_arg_end},
       DatabaseTrouble::kServerUnreachable},
      {"unknown host",
       {isc_arg_gds, isc_network_error, isc_arg_string, Text("nohost"), isc_arg_gds,
        isc_net_lookup_err, isc_arg_gds, isc_host_unknown, isc_arg_end},
       DatabaseTrouble::kServerUnreachable},
      {"connection lost while reading",
       {isc_arg_gds, isc_net_read_err, isc_arg_unix, 104, isc_arg_end},
       DatabaseTrouble::kServerUnreachable},
      {"a code after a counted string",
       {isc_arg_gds, isc_io_error, isc_arg_cstring, 4, Text("open"), isc_arg_gds, isc_conn_lost,
        isc_arg_end},
       DatabaseTrouble::kServerUnreachable},
      {"missing database file",
       {isc_arg_gds, isc_io_error, isc_arg_string, Text("open"), isc_arg_string,
        Text("/srv/absent.fdb"), isc_arg_gds, isc_io_open_err, isc_arg_unix, 2, isc_arg_end},
       DatabaseTrouble::kUnreadable},
      {"missing table",
       {isc_arg_gds, isc_dsql_error, isc_arg_gds, isc_sqlerr, isc_arg_number, -204, isc_arg_gds,
        isc_dsql_relation_err, isc_arg_string, Text("TBPINS"), isc_arg_end},
       DatabaseTrouble::kUnreadable},
      {"no right to read",
       {isc_arg_gds, isc_no_priv, isc_arg_string, Text("SELECT"), isc_arg_string, Text("TABLE"),
        isc_arg_string, Text("TBPINS"), isc_arg_end},
       DatabaseTrouble::kUnreadable},
      // A network code as the value of a number is no code.
      {"a number that equals a network code",
       {isc_arg_gds, isc_random, isc_arg_number, isc_network_error, isc_arg_end},
       DatabaseTrouble::kUnreadable},
      // Warnings follow the errors and are not the failure.
      {"a network warning after the error",
       {isc_arg_gds, isc_random, isc_arg_warning, isc_network_error, isc_arg_end},
       DatabaseTrouble::kUnreadable},
      // The server that refused the login was reached.
      {"a login refusal with a network code",
       {isc_arg_gds, isc_network_error, isc_arg_gds, isc_login, isc_arg_end},
       DatabaseTrouble::kLoginRefused},
  };
  for (const auto& c : cases) {
    ISC_STATUS_ARRAY status = {};
    ASSERT_LE(c.status.size(), static_cast<size_t>(ISC_STATUS_LENGTH)) << c.name;
    for (size_t i = 0; i < c.status.size(); ++i) status[i] = c.status[i];
    EXPECT_EQ(TroubleOfStatus(status), c.trouble) << c.name;
  }
}

// A vector filled to its last entry is read no further.
TEST(DatabaseTroubleTest, AFullVectorIsReadWithinItsLength) {
  ISC_STATUS_ARRAY status;
  for (int i = 0; i < ISC_STATUS_LENGTH; i += 2) {
    status[i] = isc_arg_gds;
    status[i + 1] = isc_random;
  }
  EXPECT_EQ(TroubleOfStatus(status), DatabaseTrouble::kUnreadable);
  status[ISC_STATUS_LENGTH - 1] = isc_network_error;
  EXPECT_EQ(TroubleOfStatus(status), DatabaseTrouble::kServerUnreachable);
}

}  // namespace
}  // namespace codepregen
