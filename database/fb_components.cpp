#include "database/fb_components.h"

#include <cstdio>
#include <cstring>

#include "platform/failure.h"

namespace codepregen {
namespace {

constexpr char kLoginCaption[] = "Database Login";
constexpr char kLoginCancelled[] = "Вход в базу данных отменён";

// Overwrites text that held a password before its memory is given back.
void Wipe(std::string* text) {
  volatile char* p = text->empty() ? nullptr : &(*text)[0];
  for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
  text->clear();
}

void Wipe(std::vector<char>* bytes) {
  volatile char* p = bytes->data();
  for (size_t i = 0; i < bytes->size(); ++i) p[i] = 0;
  bytes->clear();
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

void AddDpbText(std::vector<char>* dpb, char item, const std::string& value) {
  if (value.size() > 255) {
    throw DatabaseFailure("Слишком длинный параметр соединения с базой данных");
  }
  dpb->push_back(item);
  dpb->push_back(static_cast<char>(value.size()));
  dpb->insert(dpb->end(), value.begin(), value.end());
}

// Decimal text of |value| scaled by 10^|scale| (scale <= 0).
std::string ScaledInteger(int64_t value, int scale) {
  bool negative = value < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value)
                                : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  if (scale < 0) {
    size_t places = static_cast<size_t>(-scale);
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, ".");
  } else {
    digits.append(static_cast<size_t>(scale), '0');
  }
  return negative ? "-" + digits : digits;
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

std::string TFbDatabase::Param(const std::string& name) const {
  for (const std::string& line : Params) {
    size_t equals = line.find('=');
    if (equals != std::string::npos &&
        SameNameIgnoringCase(line.substr(0, equals), name)) {
      return line.substr(equals + 1);
    }
  }
  return std::string();
}

void TFbDatabase::Open(codepregen::LoginPrompt* login) {
  if (handle_) return;
  std::string user = Param("user_name");
  std::string password = Param("password");
  if (LoginPrompt) {
    if (!login || !login->Ask(kLoginCaption, DatabaseName, &user, &password)) {
      Wipe(&password);
      throw DatabaseFailure(kLoginCancelled);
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
  client_.attach_database(status, 0, DatabaseName.c_str(), &handle,
                          static_cast<short>(dpb.size()), dpb.data());
  Wipe(&dpb);
  if (status[0] == 1 && status[1]) {
    throw DatabaseFailure(client_.ErrorText(status));
  }
  handle_ = handle;
}

void TFbDatabase::Close() {
  if (!handle_) return;
  ISC_STATUS_ARRAY status;
  if (client_.detach_database(status, &handle_)) {
    throw DatabaseFailure(client_.ErrorText(status));
  }
  handle_ = 0;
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
  } kItems[] = {{"concurrency", isc_tpb_concurrency},
                {"consistency", isc_tpb_consistency},
                {"read_committed", isc_tpb_read_committed},
                {"nowait", isc_tpb_nowait},
                {"wait", isc_tpb_wait},
                {"read", isc_tpb_read},
                {"write", isc_tpb_write}};
  std::vector<char> tpb{isc_tpb_version3};
  for (const std::string& param : Params) {
    bool known = false;
    for (const auto& item : kItems) {
      if (SameNameIgnoringCase(param, item.name)) {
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
    throw DatabaseFailure(db_->client().ErrorText(status));
  }
  handle_ = handle;
}

void TFbTransaction::Commit() {
  if (!handle_) throw DatabaseFailure("Транзакция не начата");
  ISC_STATUS_ARRAY status;
  if (db_->client().commit_transaction(status, &handle_)) {
    throw DatabaseFailure(db_->client().ErrorText(status));
  }
  handle_ = 0;
}

void TFbTransaction::Rollback() {
  if (!handle_) throw DatabaseFailure("Транзакция не начата");
  ISC_STATUS_ARRAY status;
  if (db_->client().rollback_transaction(status, &handle_)) {
    throw DatabaseFailure(db_->client().ErrorText(status));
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

void TFbQuery::Fail(const ISC_STATUS* status) const {
  throw DatabaseFailure(db_->client().ErrorText(status));
}

void TFbQuery::Open() {
  if (statement_) throw DatabaseFailure("Запрос уже открыт");
  if (!db_->Connected()) {
    throw DatabaseFailure("Соединение с базой данных не открыто");
  }
  if (!trn_->InTransaction()) trn_->StartTransaction();
  const FirebirdClient& client = db_->client();
  std::string text;
  for (const std::string& line : SQL) {
    if (!text.empty()) text += "\n";
    text += line;
  }
  if (text.size() > 0xFFFF) throw DatabaseFailure("Слишком длинный запрос");

  ISC_STATUS_ARRAY status;
  if (client.dsql_allocate_statement(status, db_->handle(), &statement_)) {
    statement_ = 0;
    Fail(status);
  }
  try {
    short columns = 8;
    for (;;) {
      sqlda_.assign(XSQLDA_LENGTH(columns), 0);
      XSQLDA* da = reinterpret_cast<XSQLDA*>(sqlda_.data());
      da->version = SQLDA_VERSION1;
      da->sqln = columns;
      if (columns == 8) {
        if (client.dsql_prepare(status, trn_->handle(), &statement_,
                                static_cast<unsigned short>(text.size()),
                                text.c_str(), static_cast<unsigned short>(db_->SQLDialect),
                                da)) {
          Fail(status);
        }
      } else if (client.dsql_describe(status, &statement_, SQLDA_VERSION1, da)) {
        Fail(status);
      }
      if (da->sqld <= da->sqln) break;
      columns = da->sqld;
    }
    XSQLDA* da = reinterpret_cast<XSQLDA*>(sqlda_.data());
    buffers_.assign(static_cast<size_t>(da->sqld), {});
    indicators_.assign(static_cast<size_t>(da->sqld), 0);
    names_.clear();
    for (short i = 0; i < da->sqld; ++i) {
      XSQLVAR& var = da->sqlvar[i];
      size_t size = static_cast<size_t>(var.sqllen) +
                    ((var.sqltype & ~1) == SQL_VARYING ? sizeof(short) : 0);
      buffers_[static_cast<size_t>(i)].assign(size + 8, 0);  // room for alignment
      char* data = buffers_[static_cast<size_t>(i)].data();
      data += (8 - reinterpret_cast<uintptr_t>(data) % 8) % 8;
      var.sqldata = data;
      var.sqlind = &indicators_[static_cast<size_t>(i)];
      var.sqltype = static_cast<ISC_SHORT>(var.sqltype | 1);  // ask for NULL flags
      names_.emplace_back(var.aliasname, static_cast<size_t>(var.aliasname_length));
    }
    if (client.dsql_execute(status, trn_->handle(), &statement_, SQLDA_VERSION1,
                            nullptr)) {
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

void TFbQuery::Close() {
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
  ISC_STATUS result =
      db_->client().dsql_fetch(status, &statement_, SQLDA_VERSION1, da);
  if (result == 100) {
    eof_ = true;
    row_.clear();
    return;
  }
  if (result) Fail(status);
  eof_ = false;
  ++rows_read_;
  row_.clear();
  for (size_t i = 0; i < buffers_.size(); ++i) row_.push_back(ColumnText(i));
}

void TFbQuery::First() {
  if (!statement_) throw DatabaseFailure("Запрос не открыт");
  if (rows_read_ <= 1) return;
  Close();
  Open();
}

void TFbQuery::Next() {
  if (!statement_) throw DatabaseFailure("Запрос не открыт");
  if (!eof_) Fetch();
}

const std::string& TFbQuery::Field(size_t index) const {
  if (eof_ || index >= row_.size()) {
    throw DatabaseFailure("Нет поля " + std::to_string(index) + " в текущей строке");
  }
  return row_[index];
}

const std::string& TFbQuery::FieldByName(const std::string& name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (SameNameIgnoringCase(names_[i], name)) return Field(i);
  }
  throw DatabaseFailure("Поле " + name + " не найдено");
}

std::string TFbQuery::ColumnText(size_t index) {
  const XSQLVAR& var = reinterpret_cast<XSQLDA*>(sqlda_.data())->sqlvar[index];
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
    case SQL_SHORT: {
      short value;
      std::memcpy(&value, data, sizeof value);
      return ScaledInteger(value, var.sqlscale);
    }
    case SQL_LONG: {
      ISC_LONG value;
      std::memcpy(&value, data, sizeof value);
      return ScaledInteger(value, var.sqlscale);
    }
    case SQL_INT64: {
      ISC_INT64 value;
      std::memcpy(&value, data, sizeof value);
      return ScaledInteger(value, var.sqlscale);
    }
    case SQL_FLOAT: {
      float value;
      std::memcpy(&value, data, sizeof value);
      char text[64];
      std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
      return text;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      double value;
      std::memcpy(&value, data, sizeof value);
      char text[64];
      std::snprintf(text, sizeof text, "%.15g", value);
      return text;
    }
    case SQL_BOOLEAN:
      return *data ? "True" : "False";
    case SQL_BLOB: {
      ISC_QUAD id;
      std::memcpy(&id, data, sizeof id);
      return BlobText(&id);
    }
    default:
      throw DatabaseFailure("Поле " + names_[index] +
                            " имеет тип, который нельзя прочитать как текст");
  }
}

std::string TFbQuery::BlobText(ISC_QUAD* id) {
  const FirebirdClient& client = db_->client();
  ISC_STATUS_ARRAY status;
  isc_blob_handle blob = 0;
  if (client.open_blob2(status, db_->handle(), trn_->handle(), &blob, id, 0,
                        nullptr)) {
    Fail(status);
  }
  std::string text;
  char segment[4096];
  for (;;) {
    unsigned short got = 0;
    ISC_STATUS result =
        client.get_segment(status, &blob, &got, sizeof segment, segment);
    if (result && result != isc_segment) {
      if (result == isc_segstr_eof) break;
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
