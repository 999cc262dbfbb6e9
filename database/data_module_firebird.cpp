// The data module: finds the database through the settings key, connects,
// and reads the key list and the issued PINs.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

class TDMFirebird final : public TDM {
 public:
  TDMFirebird(const Platform& platform, const FirebirdClient& client,
              std::unique_ptr<LoginPrompt> own_login, LoginPrompt* login)
      : platform_(platform),
        own_login_(std::move(own_login)),
        login_(login ? login : own_login_.get()),
        db(client),
        trn(&db),
        q(&db, &trn) {
    db.DatabaseName = kDefaultDatabasePath;
    db.Params = {"user_name=SYSDBA"};
    db.SQLDialect = 1;
    db.AskForLogin = true;
    trn.Params = {"concurrency", "nowait"};
    try {
      DataModuleCreate();
    } catch (const std::exception& failure) {
      // A failed connection has always reached the operator as a message box
      // with the program's title and a full stop. The module stays; unless
      // the connection was made before the failure (only recording "CodeGen"
      // comes after it), the first read fails on it.
      platform_.boxes->ShowError(ApplicationTitle(platform_.process), WithFullStop(failure.what()));
    } catch (...) {
      platform_.boxes->ShowError(ApplicationTitle(platform_.process),
                                 WithFullStop("Неизвестная ошибка при подключении к базе данных"));
    }
  }

  std::string DatabasePath() const override { return db.DatabaseName; }

  uint32_t LoadExistingCodes(int code_len, CodeTable* table, std::string* gen_keys) override {
    Console& console = *platform_.console;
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
    std::unique_ptr<SettingsKey> key = platform_.settings->OpenMachineKey(kSettingsKeyPath);
    std::string path;
    if (!key || !key->ReadString(kDatabaseValue, &path)) {
      throw Failure(kNoDatabasePath);
    }
    db.DatabaseName = path;
    db.Open(login_);
    platform_.console->WriteLine("Database connected " + ShownText(db.DatabaseName));
    const std::string directory = platform_.process->ProgramDirectory();
    // The key is the administrator's: an operator usually may not write it,
    // and need not, once it names this folder (the package records it at
    // install). So it is written only when the value differs.
    std::string recorded;
    if (key->ReadString(kProgramDirectoryValue, &recorded) && recorded == directory) return;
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
  std::unique_ptr<LoginPrompt> own_login_;
  LoginPrompt* login_;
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
