// Thin components over the Firebird client's C interface: a connection, a
// transaction and a read-only query that hands out its rows first to last,
// each column as text. They hold only what the data module uses. Every refusal of the client throws
// DatabaseFailure with the client's own text.
#pragma once

#include <string>
#include <vector>

#include "database/firebird_client.h"
#include "platform/login_prompt.h"

namespace codepregen {

class TFbDatabase {
 public:
  explicit TFbDatabase(const FirebirdClient& client) : client_(client) {}
  ~TFbDatabase();  // closes the connection
  TFbDatabase(const TFbDatabase&) = delete;
  TFbDatabase& operator=(const TFbDatabase&) = delete;

  // Where the database is, as Firebird users write it: a file path for the
  // embedded engine, or host:path, host/port:path, inet://host/path.
  std::string DatabaseName;
  // "name=value" lines; user_name, password and lc_ctype are understood.
  std::vector<std::string> Params;
  int SQLDialect = 3;
  bool AskForLogin = true;

  // With AskForLogin on, |login| is asked first (it must then be given);
  // cancelling it, or a password file it refuses, fails the connection.
  void Open(LoginPrompt* login);
  // How the login of the last Open came about.
  const LoginOrigin& LoginCameFrom() const { return login_origin_; }
  bool Connected() const { return handle_ != 0; }

  const FirebirdClient& client() const { return client_; }
  isc_db_handle* handle() { return &handle_; }

 private:
  std::string Param(const std::string& name) const;

  const FirebirdClient& client_;
  isc_db_handle handle_ = 0;
  LoginOrigin login_origin_;
};

class TFbTransaction {
 public:
  explicit TFbTransaction(TFbDatabase* database) : db_(database) {}
  ~TFbTransaction();  // rolls back a transaction still running
  TFbTransaction(const TFbTransaction&) = delete;
  TFbTransaction& operator=(const TFbTransaction&) = delete;

  // Transaction parameters by name: "concurrency", "nowait".
  std::vector<std::string> Params;

  void StartTransaction();
  void Commit();
  bool InTransaction() const { return handle_ != 0; }
  isc_tr_handle* handle() { return &handle_; }

 private:
  TFbDatabase* db_;
  isc_tr_handle handle_ = 0;
};

class TFbQuery {
 public:
  TFbQuery(TFbDatabase* database, TFbTransaction* transaction) : db_(database), trn_(transaction) {}
  ~TFbQuery();  // closes
  TFbQuery(const TFbQuery&) = delete;
  TFbQuery& operator=(const TFbQuery&) = delete;

  // The statement's lines, sent joined by line breaks.
  std::vector<std::string> SQL;

  // Prepares and runs the statement (starting the transaction when none is
  // running) and moves to the first row.
  void Open();
  void Close();
  // Moves back to the first row; only before any row but the first was read.
  void First();
  void Next();
  bool Eof() const { return eof_; }
  // The current row's column |index| (from 0) as text; NULL reads as empty.
  // Text columns (CHAR without its padding, VARCHAR, text BLOB) and whole
  // numbers (SMALLINT, INTEGER, BIGINT: a PIN column may be numeric) can be
  // read; any other type is a failure.
  const std::string& Field(size_t index) const;
  // The column whose name is |name|, compared without regard to letter case.
  const std::string& FieldByName(const std::string& name) const;

 private:
  // SQL's lines as one statement text.
  std::string StatementText() const;
  // Prepares the allocated statement and describes its columns into sqlda_,
  // growing it until every column fits.
  void Prepare(const std::string& text);
  // Gives every described column an aligned buffer and a NULL flag.
  void BindColumns();
  void Fetch();
  std::string ColumnText(size_t index);
  std::string BlobText(ISC_QUAD* id);
  [[noreturn]] void Fail(const ISC_STATUS* status) const;

  TFbDatabase* db_;
  TFbTransaction* trn_;
  isc_stmt_handle statement_ = 0;
  std::vector<char> sqlda_;
  std::vector<std::vector<char>> buffers_;
  std::vector<short> indicators_;
  std::vector<std::string> names_;
  std::vector<std::string> row_;
  bool eof_ = true;
  size_t rows_read_ = 0;
};

}  // namespace codepregen
