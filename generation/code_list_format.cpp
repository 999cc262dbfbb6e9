#include "generation/code_list_format.h"

#include <string_view>

#include "generation/shown_text.h"

namespace codepregen {

std::string ShownRecord(const unsigned char* record, int code_len) {
  const bool terminated = record[code_len] == 0;
  const size_t count = static_cast<size_t>(terminated ? code_len : RecordSize(code_len));
  return ShownText(std::string_view(reinterpret_cast<const char*>(record), count),
                   Shown::kEveryByteVisible);
}

ConversionFailure DamagedRecord(const std::string& file_name, int code_len, uint64_t index,
                                const unsigned char* record) {
  // The message is the one operators know for a record that is no number;
  // where the record is comes on a line of its own, counted as the check of
  // the file counts.
  ConversionFailure failure("'$" + ShownRecord(record, code_len) +
                            "' is not a valid integer value");
  failure.SetHint("Запись " + std::to_string(index + 1) + " файла кодов " + file_name +
                  " повреждена (записи считаются с 1, как в проверке codepregen " +
                  std::to_string(code_len) + " /verify)");
  return failure;
}

std::string TailCutLine(const std::string& file_name, int code_len, uint64_t bytes) {
  return "В конце файла кодов " + file_name +
         " отрезан обрывок записи (байт: " + std::to_string(bytes) + " из " +
         std::to_string(RecordSize(code_len)) + "), оставленный прерванной записью";
}

}  // namespace codepregen
