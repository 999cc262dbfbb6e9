// A stand-in for the Firebird client, fbclient.dll, for tests on machines
// without a database server: it has every entry point the data module binds
// and refuses every connection, as a client does when the server is down.
// The program then takes its "No Data Base" path.
#include <windows.h>

#include <ibase.h>

#include <cstdio>
#include <cstring>

namespace {

// The error every call reports: a network failure, as from an unreachable
// server.
const ISC_STATUS kRefused = isc_network_error;
const char kRefusedText[] =
    "Unable to complete network request to host. Connection refused by the "
    "test client library";

ISC_STATUS Refuse(ISC_STATUS* status) {
  if (status != nullptr) {
    status[0] = isc_arg_gds;
    status[1] = kRefused;
    status[2] = isc_arg_end;
  }
  return kRefused;
}

}  // namespace

extern "C" {

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_attach_database(ISC_STATUS* status, short, const ISC_SCHAR*, isc_db_handle*, short,
                        const ISC_SCHAR*) {
  return Refuse(status);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_detach_database(ISC_STATUS* status, isc_db_handle*) {
  return Refuse(status);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT_VARARG
    isc_start_transaction(ISC_STATUS* status, isc_tr_handle*, short, ...) {
  return Refuse(status);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_commit_transaction(ISC_STATUS* status, isc_tr_handle*) {
  return Refuse(status);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_rollback_transaction(ISC_STATUS* status, isc_tr_handle*) {
  return Refuse(status);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_dsql_allocate_statement(ISC_STATUS* status, isc_db_handle*, isc_stmt_handle*) {
  return Refuse(status);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle*, isc_stmt_handle*, unsigned short,
                     const ISC_SCHAR*, unsigned short, XSQLDA*) {
  return Refuse(status);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_dsql_describe(ISC_STATUS* status, isc_stmt_handle*, unsigned short, XSQLDA*) {
  return Refuse(status);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_dsql_execute(ISC_STATUS* status, isc_tr_handle*, isc_stmt_handle*, unsigned short,
                     const XSQLDA*) {
  return Refuse(status);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_dsql_fetch(ISC_STATUS* status, isc_stmt_handle*, unsigned short, const XSQLDA*) {
  return Refuse(status);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle*, unsigned short) {
  return Refuse(status);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_open_blob2(ISC_STATUS* status, isc_db_handle*, isc_tr_handle*, isc_blob_handle*, ISC_QUAD*,
                   ISC_USHORT, const ISC_UCHAR*) {
  return Refuse(status);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_get_segment(ISC_STATUS* status, isc_blob_handle*, unsigned short*, unsigned short,
                    ISC_SCHAR*) {
  return Refuse(status);
}

__declspec(dllexport) ISC_STATUS ISC_EXPORT isc_close_blob(ISC_STATUS* status, isc_blob_handle*) {
  return Refuse(status);
}

__declspec(dllexport) ISC_LONG ISC_EXPORT
    fb_interpret(ISC_SCHAR* buffer, unsigned int size, const ISC_STATUS** vector) {
  const ISC_STATUS* cursor = *vector;
  if (cursor == nullptr || cursor[0] != isc_arg_gds || cursor[1] == 0) {
    return 0;
  }
  std::snprintf(buffer, size, "%s", kRefusedText);
  *vector = cursor + 2;  // the end of the chain
  return static_cast<ISC_LONG>(std::strlen(buffer));
}

}  // extern "C"
