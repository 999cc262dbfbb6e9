// The code list file of one length: fixed records of the code's digit text
// and a zero byte, shared by every generator process of that length through
// a named lock.
#pragma once

#include <string>

#include "generation/code_table.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/named_lock.h"

namespace codepregen {

// "<dir>Codes<len>.lst" for a program directory with its trailing separator.
std::string CodeListFileName(const std::string& program_directory, int code_len);
// "muCodePreGenFile<len>".
std::string CodeListLockName(int code_len);

// Reads every whole record of the file into |table|, creating an empty file
// when there is none. Holds |lock| while reading. Leaves the table's count
// as it was when a record fails to convert.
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
