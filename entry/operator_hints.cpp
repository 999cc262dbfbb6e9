#include "entry/operator_hints.h"

#include "generation/key_list.h"
#include "generation/shown_text.h"

namespace codepregen {
namespace {

std::string Quoted(const std::string& text) { return "\"" + ShownText(text) + "\""; }

}  // namespace

std::string IgnoredArgumentHint(const std::string& argument) {
  return "Аргумент " + Quoted(argument) +
         " не распознан и не учитывается: после длины ожидается /max, /local КЛЮЧИ или "
         "/verify. Генерация идёт без него.";
}

std::string RefusedArgumentMessage(const std::string& argument, const std::string& meant) {
  if (meant == "--help" || meant == "-h" || meant == "/?" || meant == "--version") {
    return "Аргумент " + Quoted(argument) + " пишется без длины: codepregen " + meant +
           ". Генерация не начата";
  }
  return "Аргумент " + Quoted(argument) + " похож на параметр " + meant +
         ", но не совпадает с ним. Генерация не начата; параметры: /max, /local КЛЮЧИ, /verify, "
         "/status, /export ЧИСЛО ФАЙЛ (codepregen --help)";
}

std::string LocalModeHint(const std::string& length_text) {
  return "Без базы данных выданные PIN-коды не проверяются: новые коды могут оказаться "
         "в одной цифре от уже выданных. Когда база снова доступна, проверьте файл кодов "
         "командой codepregen " +
         ShownText(length_text) + " /verify.";
}

std::string KeyListHint(const std::string& keys, bool from_command_line) {
  std::string problem = KeyListProblem(keys);
  const std::string form = " Ожидаются номера ключей и диапазоны через запятую, например 1,5-7";
  if (from_command_line) {
    return "Список ключей " + Quoted(keys) +
           " взят из третьего аргумента командной строки (локальный режим); " + problem + "." +
           form + ".";
  }
  // An empty list from the database most often means no row at all.
  if (keys.empty()) problem += ": такой строки нет или значение пусто";
  return "Список ключей " + Quoted(keys) +
         " взят из базы данных: таблица DBOptions, строка с OPTIONNAME='GENKEYS', столбец "
         "STRVALUE; " +
         problem + "." + form + "; исправляет его администратор базы данных.";
}

std::string OtherCodeListHint(const std::string& code_list_file, const std::string& recorded_folder,
                              const std::string& key_location) {
  return "Этот запуск работает с файлом кодов " + ShownText(code_list_file) +
         ", а папка программы по значению CodeGen ключа настроек " + ShownText(key_location) +
         " — " + Quoted(recorded_folder) +
         ": копия программы вне этой папки ведёт свой отдельный список, и его коды не "
         "сверяются с кодами других операторов.";
}

std::string DatabaseReasonHint(const std::string& reason) {
  // An empty reason leaves just this prefix, since the first pass finds no newline and adds an
  // empty part.
  std::string hint = "Причина: ";
  size_t start = 0;
  for (;;) {
    const size_t end = reason.find('\n', start);
    // Cut at newlines before ShownText, which would escape them. For "a\nb" the first pass takes
    // "a" and moves start to 2, the second takes "b" up to the end, giving "a; b".
    hint += ShownText(reason.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    hint += "; ";
    start = end + 1;
  }
  return hint;
}

}  // namespace codepregen
