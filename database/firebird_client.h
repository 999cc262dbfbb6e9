// The Firebird client library, loaded when the first data module is made and
// kept for the rest of the process (its engine runs threads of its own).
// Only its C entry points are used; the program has no link-time dependency
// on it.
#pragma once

#include <ibase.h>

#include <string>

#include "database/database_trouble.h"

namespace codepregen {

#ifdef _WIN32
constexpr const char kFirebirdClientLibrary[] = "fbclient.dll";
constexpr const char kFirebirdClientPackage[] = "Firebird client";
#else
constexpr const char kFirebirdClientLibrary[] = "libfbclient.so.2";
constexpr const char kFirebirdClientPackage[] = "libfbclient2";
#endif

struct FirebirdClient {
  decltype(&::isc_attach_database) attach_database;
  decltype(&::isc_detach_database) detach_database;
  decltype(&::isc_start_transaction) start_transaction;
  decltype(&::isc_commit_transaction) commit_transaction;
  decltype(&::isc_rollback_transaction) rollback_transaction;
  decltype(&::isc_dsql_allocate_statement) dsql_allocate_statement;
  decltype(&::isc_dsql_prepare) dsql_prepare;
  decltype(&::isc_dsql_describe) dsql_describe;
  decltype(&::isc_dsql_execute) dsql_execute;
  decltype(&::isc_dsql_fetch) dsql_fetch;
  decltype(&::isc_dsql_free_statement) dsql_free_statement;
  decltype(&::isc_open_blob2) open_blob2;
  decltype(&::isc_get_segment) get_segment;
  decltype(&::isc_close_blob) close_blob;
  decltype(&::fb_interpret) interpret;

  // The client's text for the error in |status|, one line per message of
  // the chain.
  std::string ErrorText(const ISC_STATUS* status) const;
};

// The kind of the error in a status vector of the Firebird client, read from
// its error codes: the texts depend on the server's version and language.
// A refused login counts before a network error, for a server that refused
// it was reached. REQUIRES: |status| is a vector the client filled, at most
// ISC_STATUS_LENGTH entries long.
DatabaseTrouble TroubleOfStatus(const ISC_STATUS* status);

// Loads |library| (once per name and process). Throws OsFailure naming the
// library and the package that provides it when it cannot be loaded or lacks
// an entry point.
const FirebirdClient& LoadFirebirdClient(const std::string& library);

}  // namespace codepregen
