#include "generation/code_list_reader.h"

#include "generation/run_each_on_own_thread.h"

namespace codepregen {

Failure CodeFileTooLarge(const std::string& file_name) {
  return Failure("Файл кодов слишком велик: " + file_name);
}

Failure CodeFileCutShort(const std::string& file_name) {
  return Failure("Файл кодов укоротился во время чтения: " + file_name);
}

Failure CodeFileChangedWhileRead(const std::string& file_name) {
  return Failure("Файл кодов изменился во время чтения: " + file_name);
}

uint64_t CodesChecksum(const CodeValue* codes, uint64_t count) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < count; ++i) {
    sum = (sum ^ codes[i]) * 0x9E3779B97F4A7C15ull;
    sum ^= sum >> 29;
  }
  return sum;
}

uint64_t CodeListReader::CountRecords(uint64_t held) {
  size_ = file_->Size();
  const uint64_t records = WholeRecords(size_, code_len_);
  if (held + records > kMaxLoadedRecords) throw CodeFileTooLarge(file_name_);
  return records;
}

uint64_t CodeListReader::ReadTail(unsigned char* bytes) {
  const uint64_t tail = TailBytes(size_, code_len_);
  const uint64_t at = size_ - tail;
  if (tail > 0 && file_->ReadAt(at, bytes, static_cast<size_t>(tail)) != tail) {
    throw CodeFileCutShort(file_name_);
  }
  return tail;
}

const unsigned char* CodeListReader::ReadBatch(uint64_t at, uint64_t count) {
  const uint64_t record_size = RecordSize(code_len_);
  const size_t bytes = static_cast<size_t>(count * record_size);
  // As large as the largest batch read so far: most readings (a catch-up of
  // a few records) are small, and a megabyte cleared for each would cost
  // more than the reading.
  if (batch_.size() < bytes) batch_.resize(bytes);
  if (file_->ReadAt(at * record_size, batch_.data(), bytes) != bytes) {
    throw CodeFileCutShort(file_name_);
  }
  return batch_.data();
}

void CodeListReader::ReadCodes(uint64_t first, uint64_t count, CodeValue* codes) {
  ForEachRecord(
      first, first + count,
      [codes, first](uint64_t index, CodeValue code) { codes[index - first] = code; },
      [this](uint64_t index, const unsigned char* record) {
        throw DamagedRecord(file_name_, code_len_, index, record);
      });
}

void RepeatedReading::Read(const PieceUser& use, const DamagedTaker& damaged) {
  const bool first_reading = readings_++ == 0;
  const uint64_t pieces = (records_ + piece_ - 1) / piece_;
  uint64_t taken[2] = {};
  auto read_piece = [&](uint64_t index) {
    CodeValue* const into = buffers_[index % 2];
    uint64_t count = 0;
    const uint64_t first = index * piece_;
    reader_->ForEachRecord(
        first, std::min(first + piece_, records_),
        [into, &count](uint64_t, CodeValue code) { into[count++] = code; }, damaged);
    const Fingerprint print{count, CodesChecksum(into, count)};
    if (first_reading) {
      first_.push_back(print);
    } else if (index >= first_.size() || first_[index].count != print.count ||
               first_[index].checksum != print.checksum) {
      throw CodeFileChangedWhileRead(reader_->FileName());
    }
    taken[index % 2] = count;
  };
  if (pieces == 0) return;
  uint64_t first_code = 0;
  read_piece(0);
  for (uint64_t index = 0; index < pieces; ++index) {
    RunEachOnOwnThread(index + 1 < pieces ? 2 : 1, [&](int task) {
      if (task == 1) {
        read_piece(index + 1);
      } else if (taken[index % 2] > 0) {
        use(first_code, buffers_[index % 2], taken[index % 2]);
      }
    });
    first_code += taken[index % 2];
  }
}

}  // namespace codepregen
