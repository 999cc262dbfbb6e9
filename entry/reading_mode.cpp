#include "entry/reading_mode.h"

#include "generation/attended_lock.h"
#include "generation/code_list_file.h"
#include "generation/code_value.h"
#include "generation/hand_off_record.h"
#include "platform/failure.h"

namespace codepregen {

ListFiles OpenListFiles(const RunRequest& request, const Platform& platform, Console* console) {
  if (!request.has_length) {
    throw Failure("Укажите длину генерируемых кодов в командной строке");
  }
  ListFiles files;
  files.CodeLen = IntegerFromText(request.length_text);
  if (request.unknown_switch) {
    const std::string& shown =
        request.unknown_switch->empty() ? std::string("\"\"") : *request.unknown_switch;
    throw Failure("Неизвестный параметр: " + shown);
  }
  CheckCodeLen(files.CodeLen);
  const std::string directory = platform.process->ProgramDirectory();
  files.List = CodeListFileName(directory, files.CodeLen);
  files.HandOff = HandOffRecordName(directory, files.CodeLen);
  files.Lock = std::make_unique<AttendedLock>(
      platform.locks->Open(CodeListLockName(files.CodeLen), files.List), platform.clock, console,
      platform.stop);
  return files;
}

}  // namespace codepregen
