/*
 * Loads the Firebird client at run time, fills a table with the C functions the program calls, and
 * reads status vectors both as a kind of trouble and as text. Loaded tables stay in a process-wide
 * map keyed by library name and guarded by a mutex, so callers may keep the returned reference
 * until the process ends. The status readers do not touch that map.
 */
#include "database/firebird_client.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/dynamic_library.h"
#include "generation/shown_text.h"
#include "platform/failure.h"

namespace codepregen {
namespace {

std::string LoadFailureText(const std::string& library, const std::string& why) {
  return "Не удалось загрузить клиентскую библиотеку Firebird " + library +
         " (её устанавливает пакет " + kFirebirdClientPackage + "): " + why;
}

// |Function| is deduced from the table's field, whose type comes from the Firebird header, so the
// cast follows the header's declaration.
template <typename Function>
void Bind(const DynamicLibrary& code, const std::string& library, const char* name,
          Function* target) {
  void* address = code.FindSymbol(name);
  if (!address) {
    throw OsFailure(LoadFailureText(library, std::string("в библиотеке нет функции ") + name));
  }
  *target = reinterpret_cast<Function>(address);
}

bool IsLoginCode(ISC_STATUS code) {
  switch (code) {
    case isc_login:                    // user name and password are not defined
    case isc_login_error:              // the server's authentication failed
    case isc_login_same_as_role_name:  // a user name the server cannot take
      return true;
    default:
      return false;
  }
}

bool IsNetworkCode(ISC_STATUS code) {
  switch (code) {
    case isc_network_error:  // unable to complete network request to host
    case isc_net_lookup_err:
    case isc_net_connect_err:
    case isc_net_connect_listen_err:
    case isc_net_init_error:
    case isc_net_read_err:  // the connection broke while reading
    case isc_net_write_err:
    case isc_net_server_shutdown:
    case isc_conn_lost:
    case isc_lost_db_connection:
      return true;
    default:
      return false;
  }
}

struct LoadedClient {
  std::unique_ptr<DynamicLibrary> code;
  FirebirdClient client;
};

}  // namespace

// For a network error with a host string, followed by a connect error, the walk stops at entries
// 0, 2 and 4, ends at 6 and gives kServerUnreachable. A vector with no known code gives
// kUnreadable.
DatabaseTrouble TroubleOfStatus(const ISC_STATUS* status) {
  bool network = false;
  // Each entry is a kind and its argument (two for a counted string); the
  // errors end at isc_arg_end, or where the warnings begin.
  for (int at = 0; at < ISC_STATUS_LENGTH && status[at] != isc_arg_end;) {
    const ISC_STATUS kind = status[at];
    // The second test keeps the argument at |at| + 1 inside the vector.
    if (kind == isc_arg_warning || at + 1 >= ISC_STATUS_LENGTH) break;
    if (kind == isc_arg_gds) {
      const ISC_STATUS code = status[at + 1];
      // A login code decides at once, while a network code is only remembered, since a login code
      // may still follow it.
      if (IsLoginCode(code)) return DatabaseTrouble::kLoginRefused;
      network = network || IsNetworkCode(code);
    }
    // A counted string takes three entries: kind, length and pointer.
    at += kind == isc_arg_cstring ? 3 : 2;
  }
  return network ? DatabaseTrouble::kServerUnreachable : DatabaseTrouble::kUnreadable;
}

std::string FirebirdClient::ErrorText(const ISC_STATUS* status) const {
  std::string text;
  // Each interpret call moves the cursor to the next message. |status| itself stays put, so its
  // code is still at hand when no text came out.
  const ISC_STATUS* cursor = status;
  char buffer[1024];
  while (interpret(buffer, sizeof buffer, &cursor) > 0) {
    if (!text.empty()) text += "\n";
    // The server's text quotes the settings key's path and names from the
    // database.
    text += ShownText(buffer);
  }
  if (text.empty()) text = "Firebird error " + std::to_string(status[1]);
  return text;
}

const FirebirdClient& LoadFirebirdClient(const std::string& library) {
  static std::mutex guard;
  // Never unloaded: the engine keeps threads running until the process ends.
  static auto* loaded = new std::map<std::string, LoadedClient>();
  // Held during the whole load, so two threads asking for the same library cannot both load it.
  std::lock_guard<std::mutex> hold(guard);
  auto found = loaded->find(library);
  if (found != loaded->end()) return found->second.client;

  std::string why;
  // The entry joins the map only after every function is bound. A throw before that leaves the map
  // unchanged, and a later call tries again.
  LoadedClient entry;
  entry.code = LoadDynamicLibrary(library, &why);
  if (!entry.code) throw OsFailure(LoadFailureText(library, why));
  const DynamicLibrary& code = *entry.code;
  FirebirdClient& c = entry.client;
  Bind(code, library, "isc_attach_database", &c.attach_database);
  Bind(code, library, "isc_detach_database", &c.detach_database);
  Bind(code, library, "isc_start_transaction", &c.start_transaction);
  Bind(code, library, "isc_commit_transaction", &c.commit_transaction);
  Bind(code, library, "isc_rollback_transaction", &c.rollback_transaction);
  Bind(code, library, "isc_dsql_allocate_statement", &c.dsql_allocate_statement);
  Bind(code, library, "isc_dsql_prepare", &c.dsql_prepare);
  Bind(code, library, "isc_dsql_describe", &c.dsql_describe);
  Bind(code, library, "isc_dsql_execute", &c.dsql_execute);
  Bind(code, library, "isc_dsql_fetch", &c.dsql_fetch);
  Bind(code, library, "isc_dsql_free_statement", &c.dsql_free_statement);
  Bind(code, library, "isc_open_blob2", &c.open_blob2);
  Bind(code, library, "isc_get_segment", &c.get_segment);
  Bind(code, library, "isc_close_blob", &c.close_blob);
  Bind(code, library, "fb_interpret", &c.interpret);
  // A std::map never moves its elements, so references handed out earlier survive this insertion.
  return loaded->emplace(library, std::move(entry)).first->second.client;
}

}  // namespace codepregen
