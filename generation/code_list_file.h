// The code list file of one length: fixed records of the code's digit text
// and a zero byte, shared by every generator process of that length through
// a named lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "generation/code_table.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/named_lock.h"

namespace codepregen {

// "<dir>Codes<len>.lst" for a program directory with its trailing separator.
std::string CodeListFileName(const std::string& program_directory, int code_len);
// "muCodePreGenFile<len>".
std::string CodeListLockName(int code_len);

// The most records a load takes in: a code table counts in 32 bits and
// keeps room for one step of growth.
constexpr uint64_t kMaxLoadedRecords = UINT32_MAX - kCodeTableStep;

// "Файл кодов слишком велик: <file_name>": more records than a table holds.
Failure CodeFileTooLarge(const std::string& file_name);
// The file ended before the records its size promised: another process cut
// it while it was read.
Failure CodeFileCutShort(const std::string& file_name);

// A record as the writer makes it, |code_len| decimal digits and a zero
// byte, converted in place into |value|. False for any other record.
inline bool ReadDigitRecord(const unsigned char* record, int code_len, CodeValue* value) {
  if (record[code_len] != 0) return false;
  CodeValue v = 0;
  for (int i = 0; i < code_len; ++i) {
    const unsigned digit = static_cast<unsigned>(record[i]) - '0';  // wraps below '0'
    if (digit > 9) return false;
    v = (v << 4) | digit;
  }
  *value = v;
  return true;
}

// Reads |records| whole records from the start of |file| in batches, handing
// each to |take| with the index of its first record. Throws
// CodeFileCutShort when the file ends before them.
using RecordBatchTaker =
    std::function<void(uint64_t first, const unsigned char* data, uint64_t count)>;
void ReadRecordBatches(File* file, const std::string& file_name, int code_len, uint64_t records,
                       const RecordBatchTaker& take);

// Reads every whole record of the file into |table|, creating an empty file
// when there is none. Holds |lock| while reading. Leaves the table's count
// as it was when a record fails to convert, the file holds more records
// than the table can take (CodeFileTooLarge), or it shrinks meanwhile.
void LoadCodeFile(const std::string& file_name, int code_len, NamedLock* lock, FileSystem* files,
                  Console* console, CodeTable* table);

// Appends the pending codes of |table| under |lock|, flushes them to the disk
// before the lock is released, and marks them written.
// A crash may have left a partial record at the end: it is cut off first. On
// a failed write the file is cut back to its size before this append and the
// codes stay pending, so no record is ever half there or there twice.
void AppendPendingCodes(const std::string& file_name, int code_len, NamedLock* lock,
                        FileSystem* files, CodeTable* table);

}  // namespace codepregen
