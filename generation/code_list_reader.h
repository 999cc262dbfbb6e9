// The one reader of a code list file, which a run's load at its start, its
// catch-up of others' records at each append and the check of the file all
// read through: the same batches, the same test of each record (the format's
// DecodeRecord), the same refusals.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "generation/code_list_format.h"
#include "generation/code_table.h"
#include "platform/failure.h"
#include "platform/file_system.h"

namespace codepregen {

// The most records a load takes in: a code table counts in 32 bits and
// keeps room for one step of growth.
constexpr uint64_t kMaxLoadedRecords = UINT32_MAX - kCodeTableStep;

// "Файл кодов слишком велик: <file_name>": more records than a table holds.
Failure CodeFileTooLarge(const std::string& file_name);
// The file ended before the records its size promised: another process cut
// it while it was read.
Failure CodeFileCutShort(const std::string& file_name);
// A file read twice gave other records the second time: a writer that does
// not take the lock changed it meanwhile.
Failure CodeFileChangedWhileRead(const std::string& file_name);

// The records of a whole batch, the grain of every reading: about a
// megabyte, which costs no more than the page faults of a mapping.
constexpr uint64_t RecordsPerBatch(int code_len) {
  return (uint64_t{1} << 20) / RecordSize(code_len);
}

// Tells two readings of the same records apart: codes in order, each mixed
// into the sum by a multiplication that every bit of it reaches.
uint64_t CodesChecksum(const CodeValue* codes, uint64_t count);

// Reads records of one open code list file. The file is read, never mapped:
// a member of the group may cut it meanwhile, and a mapped page past the new
// end would kill the process with SIGBUS.
class CodeListReader {
 public:
  CodeListReader(File* file, std::string file_name, int code_len)
      : file_(file), file_name_(std::move(file_name)), code_len_(code_len) {}

  const std::string& FileName() const { return file_name_; }
  int CodeLen() const { return code_len_; }

  // The file's whole records now, after |held| codes a table holds already;
  // throws CodeFileTooLarge when a table could not take them all.
  uint64_t CountRecords(uint64_t held = 0);
  // The file's size when CountRecords last looked.
  uint64_t Size() const { return size_; }
  // The bytes after the last whole record then (at most a record's), read
  // into |bytes|; throws CodeFileCutShort when they are gone.
  uint64_t ReadTail(unsigned char* bytes);

  // Visits records [first, end) in order, a batch at a time: code(index,
  // value) for each record as the writer makes it, damaged(index, bytes) for
  // any other. Throws CodeFileCutShort when the file ends before |end|.
  template <typename Code, typename Damaged>
  void ForEachRecord(uint64_t first, uint64_t end, Code code, Damaged damaged) {
    const uint64_t per_batch = RecordsPerBatch(code_len_);
    const size_t record_size = static_cast<size_t>(RecordSize(code_len_));
    for (uint64_t at = first; at < end; at += per_batch) {
      const uint64_t count = std::min(per_batch, end - at);
      const unsigned char* data = ReadBatch(at, count);
      for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* record = data + i * record_size;
        CodeValue value;
        if (DecodeRecord(record, code_len_, &value)) {
          code(at + i, value);
        } else {
          damaged(at + i, record);
        }
      }
    }
  }

  // The codes of records [first, first + count) into |codes|; a damaged
  // record throws DamagedRecord naming it.
  void ReadCodes(uint64_t first, uint64_t count, CodeValue* codes);

 private:
  // The bytes of records [at, at + count), count at most a batch.
  const unsigned char* ReadBatch(uint64_t at, uint64_t count);

  File* file_;
  std::string file_name_;
  int code_len_;
  uint64_t size_ = 0;
  std::vector<unsigned char> batch_;
};

// Reads the well-formed codes of records [0, records) again and again, a
// piece of records at a time: the next piece is read on a thread of its own
// while the caller uses the one before, so the reading takes no time of its
// own. What a reading after the first gives each piece must be what the
// first gave it (as many codes, the same checksum); else a writer that does
// not take the lock changed the file in between, and the reading throws
// CodeFileChangedWhileRead.
class RepeatedReading {
 public:
  using PieceUser =
      std::function<void(uint64_t first_code, const CodeValue* codes, uint64_t count)>;
  using DamagedTaker = std::function<void(uint64_t index, const unsigned char* record)>;

  // Pieces of |piece| records, decoded into |buffers|, two of |piece| codes
  // each (the table's spare slots, for a load).
  RepeatedReading(CodeListReader* reader, uint64_t records, uint64_t piece, CodeValue* buffer0,
                  CodeValue* buffer1)
      : reader_(reader),
        records_(records),
        piece_(std::max<uint64_t>(piece, 1)),
        buffers_{buffer0, buffer1} {}

  // One reading: use(first_code, codes, count) with each piece's codes in
  // order, first_code counting the well-formed records before it;
  // damaged(index, record) with each damaged record, in order, on the
  // reading thread (which may be another than use's).
  void Read(const PieceUser& use, const DamagedTaker& damaged);

 private:
  struct Fingerprint {
    uint64_t count;
    uint64_t checksum;
  };

  CodeListReader* reader_;
  uint64_t records_;
  uint64_t piece_;
  CodeValue* buffers_[2];
  std::vector<Fingerprint> first_;  // of each piece, from the first reading
  int readings_ = 0;
};

}  // namespace codepregen
