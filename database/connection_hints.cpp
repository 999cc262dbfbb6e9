/*
 * Turns the facts of a failed connection step into one Russian sentence of advice for the
 * operator. The trouble picks the wording, and key_opened splits the not-configured case in two.
 * Nothing is read or kept here, so the caller must fill the facts first.
 */
#include "database/connection_hints.h"

#include "generation/shown_text.h"

namespace codepregen {
namespace {

// Carries its own full stop, so it has to come last in a message.
constexpr char kForms[] =
    "например GDB=dbserver:/srv/firebird/pins.fdb (база на сервере Firebird) или "
    "GDB=/srv/firebird/pins.fdb (файл базы на этой машине).";

std::string Quoted(const std::string& text) { return "\"" + ShownText(text) + "\""; }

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
      // Also reached when opening the key threw, since key_opened is then still false.
      return "Ключ настроек " + key +
             " не найден или не читается: администратор создаёт его и задаёт в нём путь к базе "
             "данных, " +
             kForms;
    case DatabaseTrouble::kLoginRefused:
      return "Вход в базу данных " + Quoted(facts.database) +
             " не выполнен: проверьте имя пользователя и пароль (их спрашивают на терминале или "
             "берут из переменных ISC_USER и ISC_PASSWORD); пользователей базы заводит её "
             "администратор.";
    case DatabaseTrouble::kServerUnreachable:
      return "Сервер базы данных " + Quoted(facts.database) + " " + where +
             " недоступен: проверьте, что сервер Firebird запущен и принимает соединения и что "
             "в GDB верно указаны машина и порт.";
    // Leaves the switch for the general advice below, which also ends the function for a value
    // outside the listed cases.
    case DatabaseTrouble::kUnreadable:
      break;
  }
  return "Базу данных " + Quoted(facts.database) + " " + where +
         " открыть не удалось: проверьте путь к файлу базы в GDB и права на этот файл.";
}

}  // namespace codepregen
