// The data module: finds the database through the settings key, connects,
// and reads the key list and the issued PINs.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "database/connection_hints.h"
#include "database/database_trouble.h"
#include "database/fb_components.h"
#include "database/firebird_data_module.h"
#include "generation/code_value.h"
#include "generation/shown_text.h"
#include "platform/failure.h"

namespace codepregen {
namespace {

constexpr char kNoDatabasePath[] = "В реестре не прописан путь к БД";
constexpr char kOptionsQuery[] = "select STRVALUE from DBOptions where OPTIONNAME='GENKEYS'";
constexpr char kPinQuery[] = "SELECT PIN FROM tbPins WHERE ufStrLength(PIN)=";

std::string ApplicationTitle(Process* process) {
  std::string path = process->ProgramPath();
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// A login that, when it had no terminal to ask on, says so and with what it
// goes on: before the connection, since an embedded database may well take
// that login, and a refusal then names the ways to give one.
class LoginTellingOfNoTerminal final : public LoginPrompt {
 public:
  LoginTellingOfNoTerminal(LoginPrompt* login, MessageBoxes* boxes)
      : login_(login), boxes_(boxes) {}
  bool Ask(const std::string& caption, const std::string& database, std::string* user,
           std::string* password, LoginOrigin* origin) override {
    if (!login_) return false;
    const bool given = login_->Ask(caption, database, user, password, origin);
    if (given && origin->no_terminal) boxes_->ShowHint(NoTerminalLoginLine(*user, *origin));
    return given;
  }

 private:
  LoginPrompt* login_;
  MessageBoxes* boxes_;
};

class TDMFirebird final : public TDM {
 public:
  TDMFirebird(const Platform& platform, const FirebirdClient& client,
              std::unique_ptr<LoginPrompt> own_login, LoginPrompt* login)
      : platform_(platform),
        own_login_(std::move(own_login)),
        login_(login ? login : own_login_.get(), platform.boxes),
        db(client),
        trn(&db),
        q(&db, &trn) {
    db.DatabaseName = kDefaultDatabasePath;
    db.Params = {"user_name=SYSDBA"};
    db.SQLDialect = 1;
    db.AskForLogin = true;
    trn.Params = {"concurrency", "nowait"};
    facts_.key_location = platform_.settings->KeyLocation(kSettingsKeyPath);
    try {
      DataModuleCreate();
    } catch (const std::exception& failure) {
      // A failed connection has always reached the operator as a message box
      // with the program's title and a full stop. The module stays; unless
      // the connection was made before the failure (only recording "CodeGen"
      // comes after it), the first read fails on it.
      platform_.boxes->ShowError(ApplicationTitle(platform_.process), WithFullStop(failure.what()));
      ShowConnectionHint(failure);
    } catch (...) {
      platform_.boxes->ShowError(ApplicationTitle(platform_.process),
                                 WithFullStop("Неизвестная ошибка при подключении к базе данных"));
      if (!db.Connected()) {
        facts_.login = db.LoginCameFrom();
        platform_.boxes->ShowHint(ConnectionHint(facts_));
      }
    }
  }

  std::string DatabasePath() const override { return db.DatabaseName; }

  uint32_t LoadExistingCodes(int code_len, CodeTable* table, std::string* gen_keys) override {
    Console& console = *platform_.console;
    // The read fails on the closed connection, and says why the connection
    // step failed; the operator has seen that step's message.
    if (!db.Connected()) {
      throw DatabaseUnavailable("Соединение с базой данных не открыто", facts_.trouble, true);
    }
    table->SetCapacity(kCodeTableStep);
    trn.StartTransaction();
    uint32_t count = 0;
    try {
      q.SQL = {kOptionsQuery};
      q.Open();
      *gen_keys = q.Eof() ? std::string() : q.Field(0);
      q.Close();
      console.WriteLine("Gen keys = " + ShownText(*gen_keys));

      console.WriteLine("Building protected codes list ...");
      q.SQL.clear();
      q.SQL.push_back(kPinQuery + std::to_string(code_len));
      q.Open();
      console.WriteLine("Protected codes list opened. Loading ...");
      uint32_t i = 0;
      while (!q.Eof()) {
        if (i > table->Capacity() - 1) {
          table->SetCapacity(static_cast<size_t>(GrownCodeTableCapacity(table->Capacity())));
        }
        table->Append(CodeFromText(q.Field(0)));
        ++i;
        if (i % 1024 == 0) {
          console.WriteLine("  Loaded " + std::to_string(i) + " codes");
        }
        q.Next();
      }
      q.Close();
      count = i;
      console.WriteLine("Existing " + std::to_string(i) + " PINs loaded");
    } catch (...) {
      // The commit runs on this path too; should it fail as well, its
      // failure is the one that leaves, as the later one would.
      CloseQueryAfterFailure();
      trn.Commit();
      throw;
    }
    trn.Commit();
    return count;
  }

  bool RecordedProgramDirectory(std::string* folder, std::string* key_location) const override {
    if (recorded_directory_.empty()) return false;
    *folder = recorded_directory_;
    *key_location = facts_.key_location;
    return true;
  }

  void LoadNeighbourPins(std::vector<std::string>* shorter, std::vector<std::string>* longer,
                         int code_len) override {
    Console& console = *platform_.console;
    // The length's range is checked after the database phase, so any int
    // may arrive here: its neighbours are worked out in 64 bits, where no
    // length overflows.
    const int64_t length = code_len;
    console.WriteLine("Building protected codes list with length-1...");
    LoadPinsOfLength(length - 1, shorter);
    console.WriteLine("Building protected codes list with length+1...");
    LoadPinsOfLength(length + 1, longer);
  }

 private:
  void DataModuleCreate() {
    std::unique_ptr<SettingsKey> key;
    try {
      key = platform_.settings->OpenMachineKey(kSettingsKeyPath);
    } catch (const Failure& failure) {
      // Something that is no key stands in its place: the setting is as
      // good as missing.
      throw DatabaseUnavailable(failure.Message(), DatabaseTrouble::kNotConfigured);
    }
    facts_.key_opened = key != nullptr;
    facts_.trouble = DatabaseTrouble::kNotConfigured;
    std::string path;
    if (!key || !key->ReadString(kDatabaseValue, &path)) {
      throw DatabaseUnavailable(kNoDatabasePath, DatabaseTrouble::kNotConfigured);
    }
    // Read before the connection, so that a run in local mode can still
    // tell which folder the operators' code lists are in.
    std::string recorded;
    const bool has_recorded = key->ReadString(kProgramDirectoryValue, &recorded);
    recorded_directory_ = recorded;
    facts_.database = path;
    facts_.trouble = DatabaseTrouble::kUnreadable;
    db.DatabaseName = path;
    db.Open(&login_);
    platform_.console->WriteLine("Database connected " + ShownText(db.DatabaseName));
    const std::string directory = platform_.process->ProgramDirectory();
    // The key is the administrator's: an operator usually may not write it,
    // and need not, once it names this folder (the package records it at
    // install). So it is written only when the value differs.
    if (has_recorded && recorded == directory) return;
    try {
      key->WriteString(kProgramDirectoryValue, directory);
    } catch (const OsFailure& failure) {
      // The system's reason alone ("Permission denied") would not tell the
      // operator what was refused. The connection stays open: the run goes
      // on with the database it has read.
      throw OsFailure(std::string("Не удалось записать значение ") + kProgramDirectoryValue +
                      " = \"" + directory + "\" в ключ настроек " + key->Location() + ": " +
                      failure.Message());
    }
  }

  void LoadPinsOfLength(int64_t length, std::vector<std::string>* pins) {
    char query[96];
    std::snprintf(query, sizeof query, "SELECT PIN FROM tbPins WHERE ufStrLength(PIN)=%lld",
                  static_cast<long long>(length));
    q.SQL = {query};
    q.Open();
    try {
      q.First();
      int count = 0;
      while (!q.Eof()) {
        pins->push_back(q.FieldByName("PIN"));
        ++count;
        q.Next();
      }
      char line[96];
      std::snprintf(line, sizeof line, "Existing %d PINs loaded of length %lld", count,
                    static_cast<long long>(length));
      platform_.console->WriteLine(line);
    } catch (...) {
      CloseQueryAfterFailure();
      throw;
    }
    q.Close();
  }

  // After the connection step's message: what to fix, when the step ended
  // without a connection (a value that could not be recorded leaves it
  // open, and its message says all).
  void ShowConnectionHint(const std::exception& failure) {
    if (db.Connected()) return;
    facts_.login = db.LoginCameFrom();
    if (const auto* known = dynamic_cast<const DatabaseUnavailable*>(&failure)) {
      facts_.trouble = known->Trouble();
      // A failure that knows what to fix (a password file refused) says it
      // better than a guess from its kind.
      if (!known->Hint().empty()) {
        platform_.boxes->ShowHint(known->Hint());
        return;
      }
    }
    platform_.boxes->ShowHint(ConnectionHint(facts_));
  }

  // On a failure path the query is closed without letting a second failure
  // hide the first.
  void CloseQueryAfterFailure() {
    try {
      q.Close();
    } catch (const Failure&) {
      // The statement is dropped with the connection; the first failure
      // is the one the operator needs.
    }
  }

  Platform platform_;
  // Why the connection step failed, and what to name in its hint.
  ConnectionFacts facts_;
  // "CodeGen" as the key held it before this run.
  std::string recorded_directory_;
  std::unique_ptr<LoginPrompt> own_login_;
  LoginTellingOfNoTerminal login_;
  TFbDatabase db;
  TFbTransaction trn;
  TFbQuery q;
};

}  // namespace

std::string WithFullStop(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return message + ".";
  }
  return message;
}

std::unique_ptr<TDM> CreateFirebirdDataModule(const Platform& platform,
                                              const FirebirdModuleOptions& options) {
  const FirebirdClient& client = LoadFirebirdClient(options.client_library);
  std::unique_ptr<LoginPrompt> own_login;
  if (!options.login) own_login = MakeSystemLoginPrompt();
  return std::make_unique<TDMFirebird>(platform, client, std::move(own_login), options.login);
}

std::unique_ptr<TDM> CreateDataModule(const Platform& platform) {
  return CreateFirebirdDataModule(platform, FirebirdModuleOptions());
}

}  // namespace codepregen
