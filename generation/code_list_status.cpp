#include "generation/code_list_status.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "generation/code_export.h"
#include "generation/code_list_file.h"
#include "generation/code_list_reader.h"
#include "generation/code_list_format.h"
#include "generation/key_list.h"

namespace codepregen {
namespace {

// The candidates and every code within one digit of one of them, so that a
// record is looked up once, not once per candidate: a record that equals
// such a code takes that candidate. Open addressing; one entry per code and
// candidate (two candidates two digits apart share codes). A bit per slot
// group in front keeps most records, which meet no candidate, in the cache.
class CandidateNeighbourhood {
 public:
  CandidateNeighbourhood(const std::vector<CodeValue>& candidates, int code_len)
      : taken_(candidates.size(), false) {
    const uint64_t entries = candidates.size() * (1 + 9 * static_cast<uint64_t>(code_len));
    int bits = 10;
    while ((uint64_t{1} << bits) < entries * 2) ++bits;
    mask_ = (uint64_t{1} << bits) - 1;
    filter_bits_ = bits + 3;
    codes_.assign(mask_ + 1, kEmpty);
    owners_.assign(mask_ + 1, 0);
    filter_.assign((uint64_t{1} << filter_bits_) / 64, 0);
    for (uint32_t owner = 0; owner < candidates.size(); ++owner) {
      const CodeValue code = candidates[owner];
      Insert(code, owner);
      for (int position = 0; position < code_len; ++position) {
        const int shift = 4 * position;
        const unsigned digit = static_cast<unsigned>(code >> shift) & 0xF;
        for (unsigned other = 0; other < 10; ++other) {
          if (other == digit) continue;
          Insert((code & ~(CodeValue{0xF} << shift)) | (CodeValue{other} << shift), owner);
        }
      }
    }
  }

  // Marks every candidate one of |codes| is within one digit of. The filter
  // is larger than the cache: its words are fetched some codes ahead, so
  // that the reading waits for the disk, not for the memory.
  void Meet(const CodeValue* codes, size_t count) {
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < count + kAhead; ++i) {
      if (i < count) {
        const uint64_t bit = Hash(codes[i]) >> (64 - filter_bits_);
        __builtin_prefetch(&filter_[bit / 64]);
      }
      if (i >= kAhead) Meet(codes[i - kAhead]);
    }
  }

  bool Taken(size_t candidate) const { return taken_[candidate]; }
  uint64_t FreeCount() const {
    uint64_t free = 0;
    for (bool taken : taken_) free += taken ? 0 : 1;
    return free;
  }

 private:
  static constexpr CodeValue kEmpty = ~CodeValue{0};
  static uint64_t Hash(CodeValue code) { return (code ^ (code >> 29)) * 0x9E3779B97F4A7C15ull; }

  void Meet(CodeValue code) {
    const uint64_t hash = Hash(code);
    const uint64_t bit = hash >> (64 - filter_bits_);
    if (!(filter_[bit / 64] >> (bit % 64) & 1)) return;
    for (uint64_t slot = hash & mask_; codes_[slot] != kEmpty; slot = (slot + 1) & mask_) {
      if (codes_[slot] == code) taken_[owners_[slot]] = true;
    }
  }

  void Insert(CodeValue code, uint32_t owner) {
    const uint64_t hash = Hash(code);
    const uint64_t bit = hash >> (64 - filter_bits_);
    filter_[bit / 64] |= uint64_t{1} << (bit % 64);
    uint64_t slot = hash & mask_;
    while (codes_[slot] != kEmpty) slot = (slot + 1) & mask_;
    codes_[slot] = code;
    owners_[slot] = owner;
  }

  uint64_t mask_ = 0;
  int filter_bits_ = 0;
  std::vector<CodeValue> codes_;
  std::vector<uint32_t> owners_;
  std::vector<uint64_t> filter_;
  std::vector<bool> taken_;
};

// The codes of the well-formed records of [0, records), some thousands at a
// time, so that |take| can fetch ahead.
template <typename Take>
void ForEachCodeBatch(File* file, const std::string& name, int code_len, uint64_t records,
                      ListStatus* status, bool count, Take take) {
  constexpr size_t kBatch = 4096;
  std::vector<CodeValue> codes(kBatch);
  size_t held = 0;
  CodeListReader reader(file, name, code_len);
  reader.ForEachRecord(
      0, records,
      [&](uint64_t, CodeValue code) {
        codes[held++] = code;
        if (held == kBatch) {
          take(codes.data(), held);
          held = 0;
        }
      },
      [&](uint64_t, const unsigned char*) {
        if (count) ++status->Malformed;
      });
  take(codes.data(), held);
}

}  // namespace

ListStatus ReadListStatus(int code_len, const std::string& list_file,
                          const std::string& record_file, NamedLock* lock, FileSystem* files,
                          uint64_t candidates) {
  ListStatus status;
  status.CodeLen = code_len;
  // Held for the whole reading: on Windows the reader's handle shares
  // nothing, and an append that met it would fail rather than wait.
  ScopedLockHold hold(lock);
  std::unique_ptr<File> file;
  {
    file = files->OpenExistingForReading(list_file);
    if (!file) throw Failure("Файл кодов не найден: " + list_file);
    status.Records = WholeRecords(file->Size(), code_len);
    const HandOffState handed = ReadHandOffState(record_file, files);
    CheckHandedWithinList(list_file, status.Records, record_file, handed);
    status.Handed = handed.handed;
    status.Unconfirmed = handed.unconfirmed;
  }
  status.KeysCounted = CarriesKey(code_len);

  // The candidates as the check draws them: under the keys the records
  // carry, which for keyed codes are known only once the file is read.
  KeyList keys;
  std::unique_ptr<RoomEstimate> estimate;
  auto draw = [&] {
    if ((CarriesKey(code_len) && keys.KeyCount == 0) || candidates == 0) {
      return std::vector<CodeValue>();
    }
    const uint64_t key_count = keys.KeyCount > 0 ? static_cast<uint64_t>(keys.KeyCount) : 1;
    status.CandidatesPerKey =
        std::max<uint64_t>(1, std::min(candidates, kStatusCandidatesAtMost / key_count));
    estimate = std::make_unique<RoomEstimate>(code_len, keys, status.CandidatesPerKey);
    return estimate->Candidates();
  };
  std::vector<CodeValue> drawn;
  std::unique_ptr<CandidateNeighbourhood> neighbourhood;
  if (!CarriesKey(code_len)) {
    drawn = draw();
    neighbourhood = std::make_unique<CandidateNeighbourhood>(drawn, code_len);
    ForEachCodeBatch(
        file.get(), list_file, code_len, status.Records, &status, true,
        [&](const CodeValue* codes, size_t count) { neighbourhood->Meet(codes, count); });
  } else {
    ForEachCodeBatch(file.get(), list_file, code_len, status.Records, &status, true,
                     [&](const CodeValue* codes, size_t count) {
                       for (size_t i = 0; i < count; ++i) {
                         ++status.RecordsPerKey[KeyCarriedBy(codes[i], code_len)];
                       }
                     });
    for (int key = 0; key < kCarriedKeys; ++key) {
      if (status.RecordsPerKey[key] > 0) keys.KeyTable[keys.KeyCount++] = static_cast<uint8_t>(key);
    }
    drawn = draw();
    if (!drawn.empty()) {
      neighbourhood = std::make_unique<CandidateNeighbourhood>(drawn, code_len);
      ForEachCodeBatch(
          file.get(), list_file, code_len, status.Records, &status, false,
          [&](const CodeValue* codes, size_t count) { neighbourhood->Meet(codes, count); });
    }
  }
  if (drawn.empty()) return status;
  estimate->KeepFreeWhere([&](size_t i) { return !neighbourhood->Taken(i); });
  status.CandidatesDrawn = estimate->Drawn();
  status.CandidatesFree = estimate->Free();
  status.RoomPerKey = estimate->Rooms();
  for (const KeyRoom& key : status.RoomPerKey) status.Room += key.room;
  return status;
}

}  // namespace codepregen
