#include "database/fb_components.h"

#include <cstring>

#include "database/connection_hints.h"
#include "generation/shown_text.h"
#include "platform/failure.h"
#include "platform/password_file.h"
#include "platform/text_case.h"

namespace codepregen {
namespace {

constexpr char kLoginCaption[] = "Database Login";
constexpr char kLoginCancelled[] = "Вход в базу данных отменён";

// Overwrites text that held a password before its memory is given back.
void Wipe(std::string* text) { WipeSecret(text); }

void Wipe(std::vector<char>* bytes) {
  volatile char* p = bytes->data();
  for (size_t i = 0; i < bytes->size(); ++i) p[i] = 0;
  bytes->clear();
}

// Appends one item as its code, a one-byte length and the raw bytes: a value "UTF8" adds the code,
// 4 and four letters. The single length byte is why more than 255 bytes are refused.
void AddDpbText(std::vector<char>* dpb, char item, const std::string& value) {
  if (value.size() > 255) {
    throw DatabaseFailure("Слишком длинный параметр соединения с базой данных");
  }
  dpb->push_back(item);
  dpb->push_back(static_cast<char>(value.size()));
  dpb->insert(dpb->end(), value.begin(), value.end());
}

// The decimal text of a SMALLINT, INTEGER or BIGINT value at |data|.
std::string IntegerText(const char* data, int type) {
  // |type| comes without its NULL flag bit, and whatever is neither SQL_SHORT nor SQL_LONG is read
  // as 64 bits. The bytes are copied out because reading a char buffer through an integer pointer
  // would break the aliasing rules.
  if (type == SQL_SHORT) {
    short value;
    std::memcpy(&value, data, sizeof value);
    return std::to_string(value);
  }
  if (type == SQL_LONG) {
    ISC_LONG value;
    std::memcpy(&value, data, sizeof value);
    return std::to_string(value);
  }
  ISC_INT64 value;
  std::memcpy(&value, data, sizeof value);
  return std::to_string(value);
}

// A refusal of the client: its text, and its kind from the error codes.
[[noreturn]] void ThrowClientFailure(const FirebirdClient& client, const ISC_STATUS* status) {
  throw DatabaseUnavailable(client.ErrorText(status), TroubleOfStatus(status));
}

}  // namespace

// ---- TFbDatabase ---------------------------------------------------------

TFbDatabase::~TFbDatabase() {
  if (handle_) {
    ISC_STATUS_ARRAY status;
    client_.detach_database(status, &handle_);
    handle_ = 0;  // a connection that will not close is dropped with the process
  }
}

// The first line with a matching name wins. The split is at the first '=', so "password=a=b"
// yields "a=b"; a missing name and an empty value both read as empty.
std::string TFbDatabase::Param(const std::string& name) const {
  for (const std::string& line : Params) {
    size_t equals = line.find('=');
    if (equals != std::string::npos && SameIgnoringCase(line.substr(0, equals), name)) {
      return line.substr(equals + 1);
    }
  }
  return std::string();
}

void TFbDatabase::Open(LoginPrompt* login) {
  if (handle_) return;
  std::string user = Param("user_name");
  std::string password = Param("password");
  login_origin_ = LoginOrigin();
  if (AskForLogin) {
    bool given = false;
    try {
      given = login &&
              login->Ask(kLoginCaption, ShownText(DatabaseName), &user, &password, &login_origin_);
    } catch (const PasswordFileRefused& refusal) {
      // Refused before any connection: the server never sees the password.
      Wipe(&password);
      DatabaseUnavailable failure(PasswordFileMessage(refusal), DatabaseTrouble::kLoginRefused);
      failure.SetHint(PasswordFileHint(refusal));
      throw failure;
    }
    if (!given) {
      Wipe(&password);
      throw DatabaseUnavailable(kLoginCancelled, DatabaseTrouble::kLoginRefused);
    }
  }
  std::vector<char> dpb;
  dpb.push_back(isc_dpb_version1);
  try {
    if (!user.empty()) AddDpbText(&dpb, isc_dpb_user_name, user);
    if (!password.empty()) AddDpbText(&dpb, isc_dpb_password, password);
    std::string charset = Param("lc_ctype");
    if (!charset.empty()) AddDpbText(&dpb, isc_dpb_lc_ctype, charset);
  } catch (...) {
    Wipe(&password);
    Wipe(&dpb);
    throw;
  }
  Wipe(&password);
  dpb.push_back(isc_dpb_sql_dialect);
  dpb.push_back(1);
  dpb.push_back(static_cast<char>(SQLDialect));

  ISC_STATUS_ARRAY status;
  isc_db_handle handle = 0;
  client_.attach_database(status, 0, DatabaseName.c_str(), &handle, static_cast<short>(dpb.size()),
                          dpb.data());
  Wipe(&dpb);
  if (status[0] == 1 && status[1]) ThrowClientFailure(client_, status);
  handle_ = handle;
}

// ---- TFbTransaction ------------------------------------------------------

TFbTransaction::~TFbTransaction() {
  if (handle_) {
    ISC_STATUS_ARRAY status;
    db_->client().rollback_transaction(status, &handle_);
    handle_ = 0;  // the server ends it with the connection
  }
}

void TFbTransaction::StartTransaction() {
  if (!db_->Connected()) {
    throw DatabaseFailure("Соединение с базой данных не открыто");
  }
  if (handle_) throw DatabaseFailure("Транзакция уже начата");
  static const struct {
    const char* name;
    char item;
  } kItems[] = {{"concurrency", isc_tpb_concurrency}, {"nowait", isc_tpb_nowait}};
  // The block is a version byte followed by one byte per parameter, in the order of Params. An
  // unknown name is refused, so a misspelt one cannot start a transaction under other rules than
  // those asked for.
  std::vector<char> tpb{isc_tpb_version3};
  for (const std::string& param : Params) {
    bool known = false;
    for (const auto& item : kItems) {
      if (SameIgnoringCase(param, item.name)) {
        tpb.push_back(item.item);
        known = true;
      }
    }
    if (!known) throw DatabaseFailure("Неизвестный параметр транзакции " + param);
  }
  ISC_STATUS_ARRAY status;
  isc_tr_handle handle = 0;
  if (db_->client().start_transaction(status, &handle, 1, db_->handle(),
                                      static_cast<int>(tpb.size()), tpb.data())) {
    ThrowClientFailure(db_->client(), status);
  }
  handle_ = handle;
}

// When the commit fails handle_ is not cleared here, so the transaction still counts as running
// and the destructor rolls it back.
void TFbTransaction::Commit() {
  if (!handle_) throw DatabaseFailure("Транзакция не начата");
  ISC_STATUS_ARRAY status;
  if (db_->client().commit_transaction(status, &handle_)) {
    ThrowClientFailure(db_->client(), status);
  }
  handle_ = 0;
}

// ---- TFbQuery ------------------------------------------------------------

TFbQuery::~TFbQuery() {
  if (statement_) {
    ISC_STATUS_ARRAY status;
    db_->client().dsql_free_statement(status, &statement_, DSQL_drop);
    statement_ = 0;
  }
}

void TFbQuery::Fail(const ISC_STATUS* status) const { ThrowClientFailure(db_->client(), status); }

void TFbQuery::Open() {
  if (statement_) throw DatabaseFailure("Запрос уже открыт");
  if (!db_->Connected()) {
    throw DatabaseFailure("Соединение с базой данных не открыто");
  }
  // A transaction started here keeps running after Close, and also when the rest of Open fails;
  // ending it is left to its owner.
  if (!trn_->InTransaction()) trn_->StartTransaction();
  const FirebirdClient& client = db_->client();
  // Built before the statement is allocated, so a text that is too long throws with nothing to
  // free.
  const std::string text = StatementText();

  ISC_STATUS_ARRAY status;
  if (client.dsql_allocate_statement(status, db_->handle(), &statement_)) {
    statement_ = 0;
    Fail(status);
  }
  // The statement exists from here on. Any failure drops it and zeroes statement_, so that Open
  // can be tried again.
  try {
    Prepare(text);
    BindColumns();
    if (client.dsql_execute(status, trn_->handle(), &statement_, SQLDA_VERSION1, nullptr)) {
      Fail(status);
    }
    rows_read_ = 0;
    Fetch();
  } catch (...) {
    ISC_STATUS_ARRAY ignored;
    client.dsql_free_statement(ignored, &statement_, DSQL_drop);
    statement_ = 0;
    throw;
  }
}

// Empty lines at the start add nothing, while later ones keep their line break. The limit is the
// largest length that fits the unsigned short taken by the prepare call.
std::string TFbQuery::StatementText() const {
  std::string text;
  for (const std::string& line : SQL) {
    if (!text.empty()) text += "\n";
    text += line;
  }
  if (text.size() > 0xFFFF) throw DatabaseFailure("Слишком длинный запрос");
  return text;
}

void TFbQuery::Prepare(const std::string& text) {
  const FirebirdClient& client = db_->client();
  ISC_STATUS_ARRAY status;
  // Eight also marks the first pass, the only one that prepares. With 12 columns that pass reports
  // sqld 12 against sqln 8, so the area is rebuilt with 12 slots and only described. A repeat has
  // more than 8 columns, so it cannot prepare twice.
  short columns = 8;
  for (;;) {
    sqlda_.assign(XSQLDA_LENGTH(columns), 0);
    XSQLDA* da = reinterpret_cast<XSQLDA*>(sqlda_.data());
    da->version = SQLDA_VERSION1;
    da->sqln = columns;
    if (columns == 8) {
      if (client.dsql_prepare(status, trn_->handle(), &statement_,
                              static_cast<unsigned short>(text.size()), text.c_str(),
                              static_cast<unsigned short>(db_->SQLDialect), da)) {
        Fail(status);
      }
    } else if (client.dsql_describe(status, &statement_, SQLDA_VERSION1, da)) {
      Fail(status);
    }
    if (da->sqld <= da->sqln) return;
    columns = da->sqld;
  }
}

void TFbQuery::BindColumns() {
  XSQLDA* da = reinterpret_cast<XSQLDA*>(sqlda_.data());
  buffers_.assign(static_cast<size_t>(da->sqld), {});
  indicators_.assign(static_cast<size_t>(da->sqld), 0);
  names_.clear();
  for (short i = 0; i < da->sqld; ++i) {
    XSQLVAR& var = da->sqlvar[i];
    // For a VARCHAR, sqllen leaves out the two-byte length stored before the characters. The
    // lowest bit of sqltype only says that NULL is possible, so it is masked off before comparing.
    size_t size =
        static_cast<size_t>(var.sqllen) + ((var.sqltype & ~1) == SQL_VARYING ? sizeof(short) : 0);
    buffers_[static_cast<size_t>(i)].assign(size + 8, 0);  // room for alignment
    char* data = buffers_[static_cast<size_t>(i)].data();
    // Moves up to the next multiple of 8: an address with remainder 3 moves by 5, one with
    // remainder 0 stays. The 8 spare bytes cover the largest move, 7.
    data += (8 - reinterpret_cast<uintptr_t>(data) % 8) % 8;
    var.sqldata = data;
    // The descriptor now points into buffers_ and indicators_, so neither may be resized while the
    // statement is in use.
    var.sqlind = &indicators_[static_cast<size_t>(i)];
    var.sqltype = static_cast<ISC_SHORT>(var.sqltype | 1);  // ask for NULL flags
    names_.emplace_back(var.aliasname, static_cast<size_t>(var.aliasname_length));
  }
}

void TFbQuery::Close() {
  // The row and the handle are cleared before the client is called, so even a failing Close leaves
  // no readable row and no handle for the destructor to free again. Closing an unopened query does
  // nothing.
  row_.clear();
  eof_ = true;
  if (!statement_) return;
  ISC_STATUS_ARRAY status;
  isc_stmt_handle statement = statement_;
  statement_ = 0;
  if (db_->client().dsql_free_statement(status, &statement, DSQL_drop)) {
    Fail(status);
  }
}

void TFbQuery::Fetch() {
  ISC_STATUS_ARRAY status;
  XSQLDA* da = reinterpret_cast<XSQLDA*>(sqlda_.data());
  ISC_STATUS result = db_->client().dsql_fetch(status, &statement_, SQLDA_VERSION1, da);
  // The client returns 100 when no rows are left. After an empty result Open therefore ends with
  // Eof() true and rows_read_ at 0.
  if (result == 100) {
    eof_ = true;
    row_.clear();
    return;
  }
  if (result) Fail(status);
  eof_ = false;
  ++rows_read_;
  row_.clear();
  // Converted at once, because the next fetch overwrites the buffers; a BLOB column is read from
  // the server here, within the transaction.
  for (size_t i = 0; i < buffers_.size(); ++i) row_.push_back(ColumnText(i));
}

void TFbQuery::First() {
  if (!statement_) throw DatabaseFailure("Запрос не открыт");
  if (rows_read_ <= 1) return;
  // Rows come forward only, so going back means running the statement again.
  Close();
  Open();
}

void TFbQuery::Next() {
  if (!statement_) throw DatabaseFailure("Запрос не открыт");
  if (!eof_) Fetch();
}

// The reference lasts until the next fetch or Close, which rebuild or clear row_.
const std::string& TFbQuery::Field(size_t index) const {
  if (eof_ || index >= row_.size()) {
    throw DatabaseFailure("Нет поля " + std::to_string(index) + " в текущей строке");
  }
  return row_[index];
}

const std::string& TFbQuery::FieldByName(const std::string& name) const {
  // When two columns share a name, the first one is returned.
  for (size_t i = 0; i < names_.size(); ++i) {
    if (SameIgnoringCase(names_[i], name)) return Field(i);
  }
  throw DatabaseFailure("Поле " + name + " не найдено");
}

std::string TFbQuery::ColumnText(size_t index) {
  const XSQLVAR& var = reinterpret_cast<XSQLDA*>(sqlda_.data())->sqlvar[index];
  // A negative indicator means NULL, and the data buffer then holds no value.
  if (indicators_[index] < 0) return std::string();
  const char* data = var.sqldata;
  switch (var.sqltype & ~1) {
    case SQL_TEXT: {
      // CHAR columns come padded with blanks to their declared size.
      std::string text(data, static_cast<size_t>(var.sqllen));
      size_t end = text.find_last_not_of(' ');
      return end == std::string::npos ? std::string() : text.substr(0, end + 1);
    }
    case SQL_VARYING: {
      short length;
      std::memcpy(&length, data, sizeof length);
      return std::string(data + sizeof length, static_cast<size_t>(length));
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      // A scaled number (NUMERIC with decimals) is no PIN.
      if (var.sqlscale == 0) return IntegerText(data, var.sqltype & ~1);
      break;
    case SQL_BLOB: {
      ISC_QUAD id;
      std::memcpy(&id, data, sizeof id);
      return BlobText(&id);
    }
  }
  throw DatabaseFailure("Поле " + ShownText(names_[index]) +
                        " имеет тип, который нельзя прочитать как текст");
}

std::string TFbQuery::BlobText(ISC_QUAD* id) {
  const FirebirdClient& client = db_->client();
  ISC_STATUS_ARRAY status;
  isc_blob_handle blob = 0;
  if (client.open_blob2(status, db_->handle(), trn_->handle(), &blob, id, 0, nullptr)) {
    Fail(status);
  }
  std::string text;
  char segment[4096];
  for (;;) {
    unsigned short got = 0;
    ISC_STATUS result = client.get_segment(status, &blob, &got, sizeof segment, segment);
    // isc_segment says the segment was longer than the buffer: the piece is good and the next call
    // continues it. A segment of 5000 bytes arrives as 4096 and then 904.
    if (result && result != isc_segment) {
      if (result == isc_segstr_eof) break;
      // Closing writes to a vector of its own, so |status| still holds the read error for Fail.
      ISC_STATUS_ARRAY ignored;
      client.close_blob(ignored, &blob);
      Fail(status);
    }
    text.append(segment, got);
  }
  if (client.close_blob(status, &blob)) Fail(status);
  return text;
}

}  // namespace codepregen
