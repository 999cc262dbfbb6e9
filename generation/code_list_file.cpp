#include "generation/code_list_file.h"

#include <algorithm>
#include <cstring>

namespace codepregen {

std::string CodeListFileName(const std::string& program_directory, int code_len) {
  return program_directory + "Codes" + std::to_string(code_len) + ".lst";
}

std::string CodeListLockName(int code_len) { return "muCodePreGenFile" + std::to_string(code_len); }

Failure CodeFileTooLarge(const std::string& file_name) {
  return Failure("Файл кодов слишком велик: " + file_name);
}

Failure CodeFileCutShort(const std::string& file_name) {
  return Failure("Файл кодов укоротился во время чтения: " + file_name);
}

void ReadRecordBatches(File* file, const std::string& file_name, int code_len, uint64_t records,
                       const RecordBatchTaker& take) {
  // Reads rather than a mapping: a member of the group may cut the file
  // meanwhile, and a mapped page past the new end would kill the process
  // with SIGBUS. Batches of about a megabyte cost no more than the page
  // faults of a mapping.
  constexpr size_t kBatchBytes = 1 << 20;
  const size_t record_size = static_cast<size_t>(code_len) + 1;
  const uint64_t batch_records = kBatchBytes / record_size;
  // No bigger than the file: most loads are small, and a megabyte cleared
  // for each would cost more than the reading.
  std::vector<unsigned char> batch(static_cast<size_t>(std::min(batch_records, records)) *
                                   record_size);
  for (uint64_t first = 0; first < records; first += batch_records) {
    const uint64_t count = std::min(batch_records, records - first);
    const size_t bytes = static_cast<size_t>(count) * record_size;
    if (file->ReadAt(first * record_size, batch.data(), bytes) != bytes) {
      throw CodeFileCutShort(file_name);
    }
    take(first, batch.data(), count);
  }
}

namespace {

void ReadCodeRecords(File* file, const std::string& file_name, int code_len, uint64_t records,
                     CodeTable* table) {
  const size_t record_size = static_cast<size_t>(code_len) + 1;
  // Convert everything before taking anything in: a damaged record must
  // leave the table's count as it was.
  CodeValue* values = table->Spare();
  ReadRecordBatches(file, file_name, code_len, records,
                    [&](uint64_t first, const unsigned char* data, uint64_t count) {
                      for (uint64_t i = 0; i < count; ++i) {
                        const unsigned char* bytes = data + i * record_size;
                        // The general conversion only for what the writer does not
                        // make: it also takes letters, and fails on damage.
                        if (ReadDigitRecord(bytes, code_len, &values[first + i])) continue;
                        const char* record = reinterpret_cast<const char*>(bytes);
                        // The writer always ends a record with a zero byte; a damaged
                        // record without one is read as its first code_len characters.
                        const void* zero = std::memchr(record, 0, record_size);
                        size_t length =
                            zero ? static_cast<size_t>(static_cast<const char*>(zero) - record)
                                 : static_cast<size_t>(code_len);
                        values[first + i] = CodeFromText(std::string_view(record, length));
                      }
                    });
  table->CommitSpare(static_cast<uint32_t>(records));
}

}  // namespace

void LoadCodeFile(const std::string& file_name, int code_len, NamedLock* lock, FileSystem* files,
                  Console* console, CodeTable* table) {
  ScopedLockHold hold(lock);
  console->WriteLine("Opening pregenerated codes file " + file_name);
  std::unique_ptr<File> file = files->OpenForReading(file_name);
  const uint64_t records = file->Size() / (static_cast<uint64_t>(code_len) + 1);
  if (table->CodeCount() + records > kMaxLoadedRecords) throw CodeFileTooLarge(file_name);
  const uint64_t capacity = CodeTableCapacityFor(table->CodeCount() + records);
  table->SetCapacity(capacity);
  console->WriteLine("Buffer length=" + std::to_string(capacity));
  if (records > 0) {
    console->WriteLine("Reading " + std::to_string(records) + " previosly pregenerated codes");
    ReadCodeRecords(file.get(), file_name, code_len, records, table);
  }
}

void AppendPendingCodes(const std::string& file_name, int code_len, NamedLock* lock,
                        FileSystem* files, CodeTable* table) {
  ScopedLockHold hold(lock);
  std::unique_ptr<File> file = files->OpenForAppending(file_name);
  const uint64_t record_size = static_cast<uint64_t>(code_len) + 1;
  const uint64_t size = file->Size();
  const uint64_t whole = size - size % record_size;
  if (whole != size) {
    file->Truncate(whole);
  } else {
    file->SeekToEnd();
  }
  // Records go out in batches; each batch is whole records, so the file is
  // never left with a partial record once the cut-back below has run. The
  // batch is on the stack: a run that ends because memory ran out still
  // appends its codes.
  constexpr size_t kBatchBytes = 64 * 1024;
  char batch[kBatchBytes + kMaxCodeLen + 1];
  size_t used = 0;
  try {
    for (uint32_t slot = table->LastWritten + 1; slot < table->CodeCount(); ++slot) {
      CodeToDigits((*table)[slot], code_len, batch + used);
      batch[used + code_len] = '\0';
      used += record_size;
      if (used >= kBatchBytes) {
        file->Write(batch, used);
        used = 0;
      }
    }
    if (used > 0) file->Write(batch, used);
    // On the disk before the lock goes: another generator may read these
    // records and build on them, and a power loss must not take them back.
    file->Flush();
  } catch (...) {
    file->Truncate(whole);
    throw;
  }
  table->MarkWritten();
}

}  // namespace codepregen
