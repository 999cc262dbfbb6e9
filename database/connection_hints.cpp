#include "database/connection_hints.h"

#include "generation/shown_text.h"

namespace codepregen {
namespace {

// Carries its own full stop, so it has to come last in a message.
constexpr char kForms[] =
    "например GDB=dbserver:/srv/firebird/pins.fdb (база на сервере Firebird) или "
    "GDB=/srv/firebird/pins.fdb (файл базы на этой машине).";

std::string Quoted(const std::string& text) { return "\"" + ShownText(text) + "\""; }

constexpr char kUnattendedLogin[] =
    "ISC_USER с ISC_PASSWORD или с CODEPREGEN_PASSWORD_FILE (файл, первая строка которого — "
    "пароль, читать его может только владелец)";

std::string LoginRefusedHint(const ConnectionFacts& facts) {
  const std::string refused = "Вход в базу данных " + Quoted(facts.database) + " не выполнен";
  if (facts.login.no_terminal) {
    return refused +
           ": спросить имя пользователя и пароль было негде, у запуска нет терминала. Без "
           "терминала вход задают переменные окружения " +
           kUnattendedLogin + "; пользователей базы заводит её администратор.";
  }
  if (!facts.login.password_file.empty()) {
    return refused +
           ": проверьте имя пользователя (ISC_USER или ответ на терминале) и пароль в "
           "первой строке файла " +
           Quoted(facts.login.password_file) +
           " (CODEPREGEN_PASSWORD_FILE); пользователей базы заводит её администратор.";
  }
  return refused +
         ": проверьте имя пользователя и пароль (их спрашивают на терминале или берут из "
         "переменных ISC_USER и ISC_PASSWORD или файла CODEPREGEN_PASSWORD_FILE); пользователей "
         "базы заводит её администратор.";
}

}  // namespace

std::string ConnectionHint(const ConnectionFacts& facts) {
  const std::string key = ShownText(facts.key_location);
  const std::string where = "(значение GDB ключа настроек " + key + ")";
  switch (facts.trouble) {
    case DatabaseTrouble::kNotConfigured:
      if (facts.key_opened) {
        return "В ключе настроек " + key +
               " нет значения GDB: администратор задаёт в нём путь к базе данных, " + kForms;
      }
      return "Ключ настроек " + key +
             " не найден или не читается: администратор создаёт его и задаёт в нём путь к базе "
             "данных, " +
             kForms;
    case DatabaseTrouble::kLoginRefused:
      return LoginRefusedHint(facts);
    case DatabaseTrouble::kServerUnreachable:
      return "Сервер базы данных " + Quoted(facts.database) + " " + where +
             " недоступен: проверьте, что сервер Firebird запущен и принимает соединения и что "
             "в GDB верно указаны машина и порт.";
    case DatabaseTrouble::kUnreadable:
      break;
  }
  return "Базу данных " + Quoted(facts.database) + " " + where +
         " открыть не удалось: проверьте путь к файлу базы в GDB и права на этот файл.";
}

std::string NoTerminalLoginLine(const std::string& user, const LoginOrigin& origin) {
  const std::string password = origin.password_file.empty()
                                   ? "без пароля"
                                   : "с паролем из файла " + Quoted(origin.password_file);
  return "Нет терминала, чтобы спросить вход в базу данных: вход как " + Quoted(user) + " " +
         password +
         "; без терминала вход задают ISC_USER с ISC_PASSWORD или с "
         "CODEPREGEN_PASSWORD_FILE.";
}

std::string PasswordFileMessage(const PasswordFileRefused& refusal) {
  return "Файл пароля " + Quoted(refusal.Path()) +
         " (CODEPREGEN_PASSWORD_FILE) не принят: " + refusal.Message();
}

std::string PasswordFileHint(const PasswordFileRefused& refusal) {
  const std::string shown = ShownText(refusal.Path());
  const std::string rule =
      "Файл пароля — обычный файл (не ссылка), читать который может только его владелец; "
      "пароль — его первая строка. ";
  switch (refusal.Kind()) {
    case PasswordFileRefused::Why::kReadableByOthers:
      return "Пароль из файла, который читают другие, уже не секрет: смените его в базе данных, "
             "если файл мог быть прочитан. " +
             std::string(rule) + "Владельцу файла: " + OwnerOnlyCommand(shown);
    case PasswordFileRefused::Why::kNotRegular:
      return rule + std::string("Укажите в CODEPREGEN_PASSWORD_FILE путь к самому файлу.");
    case PasswordFileRefused::Why::kNoPassword:
      return rule + std::string("Запишите пароль в первую строку файла.");
    case PasswordFileRefused::Why::kUnreadable:
      break;
  }
  return rule + std::string(
                    "Проверьте путь в CODEPREGEN_PASSWORD_FILE и что файл читается "
                    "пользователем, от имени которого идёт запуск.");
}

}  // namespace codepregen
