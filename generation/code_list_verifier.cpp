#include "generation/code_list_verifier.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "generation/code_generators.h"
#include "generation/code_list_reader.h"
#include "generation/index/choose_distance_index.h"
#include "generation/key_list.h"
#include "generation/keyed_digit_sets.h"
#include "generation/neighbour_pins.h"
#include "generation/random_source.h"
#include "generation/shown_text.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"

namespace codepregen {
namespace {

constexpr const char* kRuleNames[kRuleCount] = {"format", "key", "near PIN", "neighbour length",
                                                "near record"};

// A record's bytes as an auditor can read them.
std::string ShownBytes(const unsigned char* bytes, size_t count) {
  return ShownText(std::string_view(reinterpret_cast<const char*>(bytes), count),
                   Shown::kEveryByteVisible);
}

// A code or PIN of the table as text; PINs from the database may hold the
// letter groups of a hexadecimal number.
std::string GroupText(CodeValue code, int code_len) {
  static const char kGroups[] = "0123456789ABCDEF";
  std::string text(static_cast<size_t>(code_len), '0');
  for (int i = 0; i < code_len; ++i) {
    text[static_cast<size_t>(code_len - 1 - i)] = kGroups[(code >> (4 * i)) & 0xF];
  }
  return text;
}

class Verifier {
 public:
  Verifier(VerifyRequest& request, Console* console)
      : request_(request), console_(console), code_len_(request.CodeLen), records_(request.Budget) {
    report_.CodeLen = code_len_;
  }

  VerifyReport Run(const std::string& file_name, NamedLock* lock, FileSystem* files);

 private:
  void PrepareKeys();
  void Load(const std::string& file_name, NamedLock* lock, FileSystem* files);
  // Counts record |index| as malformed, and writes its line while lines
  // are written.
  void ReportMalformed(uint64_t index, const unsigned char* record);
  // The rules each record is checked against on its own: key, near PIN and
  // neighbour length.
  void CheckRecordsAlone();
  void CheckKey(uint64_t slot, CodeValue code);
  // The line of a record near an issued PIN, naming the PIN (found by a scan:
  // only for the lines shown).
  void WriteNearPin(uint64_t slot, CodeValue code);
  // The line of a record that breaks the neighbour-length rule, naming the
  // PIN inside it or around it.
  void WriteNeighbourLength(uint64_t slot, CodeValue code);
  void CheckRecordsPairwise();
  // Calls |use| with the well-formed records' codes a chunk at a time, in
  // the file's order, with the slot of each chunk's first: from the table
  // while it holds them, else read again from the file (the lock is not
  // held: appends do not touch these records), each piece's codes checked
  // against the first reading's.
  template <typename Use>
  void ForEachRecordChunk(Use use);
  // Reads the records into the table's spare slots, where a load that
  // holds them leaves them. REQUIRES: the table counts no code.
  void HoldRecords();
  // The same from the index's list of the records near others, when it
  // keeps one (the part-pairs index): the index is built from all records
  // at once, and only the listed records are asked record by record. False
  // when the index keeps no such list or it would be too long; the table
  // of records is then as the load left it, with an empty index.
  bool CheckRecordsPairwiseInBulk();
  void WriteNearRecord(uint64_t slot, CodeValue code, uint64_t earlier_slot, CodeValue earlier);
  // The index for |table|, whose codes will be asked about the records: a
  // file may hold records of any key (written under another key list, or
  // by a local run), so the index must answer for any candidate, and fast
  // for one candidate per code; or, |all_at_once|, list the codes near one
  // another fast.
  void BuildIndex(CodeTable* table, uint64_t codes, bool all_at_once = false) const {
    table->UseIndex(
        ChooseDistanceIndex(IndexNeeds::ForCheck(code_len_, codes, request_.Budget, all_at_once)));
  }
  // The keys a run would draw its candidates under: the key list, or
  // without it the one given for the estimate, or the keys the records
  // carry.
  KeyList KeysOfARun() const;
  // Draws the candidates of the room estimate, as a run draws them.
  void DrawCandidates();
  // Counts the candidates drawn that no code of |table| comes near, and
  // keeps only those.
  void KeepFreeCandidates(const CodeTable& table);
  void EstimateRoom();

  // Counts a violation; true when its line is to be written, so that the
  // caller builds the text (and looks for the code it collides with) only
  // for the lines shown.
  bool Count(VerifyRule rule) {
    ++report_.Violations[rule];
    return report_.LinesWritten < kMaxViolationLines;
  }
  void Write(VerifyRule rule, uint64_t record_number, const std::string& code,
             const std::string& what) {
    ++report_.LinesWritten;
    console_->WriteLine("Record " + std::to_string(record_number) + ": " + code + " " + what +
                        " (" + kRuleNames[rule] + ")");
  }
  // Record number (from 1) of slot |slot| of records_, which holds the
  // well-formed records only.
  uint64_t RecordNumber(uint64_t slot) const {
    // Only the lines written need a record number, and the load writes the
    // lines of the malformed records before any other: while a line can
    // still be written, every malformed record so far is kept.
    if (malformed_count_ > malformed_kept_) {
      throw std::logic_error("a record number past the malformed records kept");
    }
    uint64_t record = slot;
    for (uint64_t i = 0; i < malformed_kept_; ++i) {
      if (malformed_[i] > record) break;
      ++record;
    }
    return record + 1;
  }

  VerifyRequest& request_;
  Console* console_;
  const int code_len_;
  VerifyReport report_;
  CodeTable records_;
  uint64_t well_formed_ = 0;
  // The file, kept open to be read again when the records are not held.
  std::unique_ptr<File> file_;
  std::unique_ptr<CodeListReader> reader_;
  bool records_held_ = true;
  // The readings of the file's codes when the records are not held, into
  // two pieces of codes.
  std::unique_ptr<RepeatedReading> reading_;
  std::vector<CodeValue> piece_codes_[2];
  // Indexes of the first malformed records, ascending: as many as there
  // are lines for, so that a file of nothing but bad records costs no
  // memory per record.
  uint64_t malformed_[kMaxViolationLines] = {};
  uint64_t malformed_kept_ = 0;
  uint64_t malformed_count_ = 0;
  bool key_allowed_[kCarriedKeys] = {};
  KeyList keys_;        // empty unless the keyed digits are checked
  KeyList given_keys_;  // the key list given for the room estimate
  std::unique_ptr<RoomEstimate> room_;
};

// How far ahead the look-ups of the records are asked for, so that the
// cache misses of several records overlap.
constexpr uint64_t kPrefetchAhead = 8;

void Verifier::PrepareKeys() {
  if (!CarriesKey(code_len_)) return;
  if (!request_.KeysRead) {
    if (request_.RoomKeysGiven) given_keys_ = KeyListForLength(request_.RoomKeys, code_len_);
    return;
  }
  // The same refusals as a generation run.
  keys_ = KeyListForLength(request_.GenKeys, code_len_);
  const KeyList& keys = keys_;
  for (int i = 0; i < keys.KeyCount; ++i) key_allowed_[CarriedKey(keys.KeyTable[i])] = true;
  for (int key = 0; key < kCarriedKeys; ++key) report_.KeyListed[key] = key_allowed_[key];
  report_.Checked[kRuleKey] = true;
}

void Verifier::Load(const std::string& file_name, NamedLock* lock, FileSystem* files) {
  ScopedLockHold hold(lock);
  console_->WriteLine("Opening pregenerated codes file " + file_name);
  file_ = files->OpenExistingForReading(file_name);
  if (!file_) throw Failure("Файл кодов не найден: " + file_name);
  reader_ = std::make_unique<CodeListReader>(file_.get(), file_name, code_len_);
  const uint64_t records = reader_->CountRecords();
  report_.Records = records;
  report_.Checked[kRuleFormat] = true;
  report_.KeysCounted = CarriesKey(code_len_);
  console_->WriteLine("Checking " + std::to_string(records) + " records");
  records_held_ = records <= request_.RecordsHeldAtMost;
  auto malformed = [this](uint64_t index, const unsigned char* record) {
    ReportMalformed(index, record);
  };
  if (records_held_) {
    // The same capacity as a generation run's load of this file.
    records_.SetCapacity(CodeTableCapacityFor(records));
    CodeValue* const into = records_.Spare();
    reader_->ForEachRecord(
        0, records,
        [this, into](uint64_t, CodeValue code) {
          if (report_.KeysCounted) ++report_.RecordsPerKey[KeyCarriedBy(code, code_len_)];
          into[well_formed_++] = code;
        },
        malformed);
  } else {
    // Pieces of two megabytes of codes: each later step's pass over them
    // (the filing of the index above all) then costs about what it does
    // over records held.
    constexpr uint64_t kPieceCodes = uint64_t{1} << 18;
    for (std::vector<CodeValue>& codes : piece_codes_) {
      codes.resize(static_cast<size_t>(std::min(kPieceCodes, records)));
    }
    reading_ = std::make_unique<RepeatedReading>(reader_.get(), records, kPieceCodes,
                                                 piece_codes_[0].data(), piece_codes_[1].data());
    // The malformed records' lines come from the reading's thread, in the
    // file's order; the pieces' use touches only the counts of keys.
    reading_->Read(
        [this](uint64_t, const CodeValue* codes, uint64_t count) {
          if (report_.KeysCounted) {
            for (uint64_t i = 0; i < count; ++i) {
              ++report_.RecordsPerKey[KeyCarriedBy(codes[i], code_len_)];
            }
          }
          well_formed_ += count;
        },
        malformed);
  }
  if (TailBytes(reader_->Size(), code_len_) > 0 && Count(kRuleFormat)) {
    unsigned char tail[kMaxCodeLen + 1];
    const uint64_t rest = reader_->ReadTail(tail);
    Write(kRuleFormat, records + 1, ShownBytes(tail, rest),
          "is cut short: " + std::to_string(rest) + " of " + std::to_string(RecordSize(code_len_)) +
              " bytes");
  }
}

void Verifier::ReportMalformed(uint64_t index, const unsigned char* record) {
  if (malformed_kept_ < kMaxViolationLines) malformed_[malformed_kept_++] = index;
  ++malformed_count_;
  if (Count(kRuleFormat)) {
    Write(kRuleFormat, index + 1, ShownRecord(record, code_len_),
          "is not " + std::to_string(code_len_) + " decimal digits and a zero byte");
  }
}

template <typename Use>
void Verifier::ForEachRecordChunk(Use use) {
  if (records_held_) {
    if (well_formed_ > 0) {
      use(uint64_t{0}, static_cast<const CodeValue*>(records_.Codes()), well_formed_);
    }
    return;
  }
  // Read again without the lock: appends do not touch these records, and
  // the malformed ones were reported by the first reading.
  reading_->Read(use, [](uint64_t, const unsigned char*) {});
}

void Verifier::HoldRecords() {
  if (records_held_) return;
  records_.SetCapacity(CodeTableCapacityFor(report_.Records));
  CodeValue* const values = records_.Spare();
  ForEachRecordChunk([values](uint64_t first, const CodeValue* codes, uint64_t count) {
    std::copy(codes, codes + count, values + first);
  });
  records_held_ = true;
}

void Verifier::CheckRecordsAlone() {
  CodeTable& pins = request_.Pins;
  const bool pins_checked = request_.PinsRead;
  if (pins_checked) {
    report_.Checked[kRuleNearPin] = true;
    report_.PinCount = pins.CodeCount();
    if (pins.CodeCount() > 0) BuildIndex(&pins, pins.CodeCount());
  }
  std::unique_ptr<NeighbourPins> neighbours;
  if (request_.NeighboursRead) {
    report_.Checked[kRuleNeighbourLength] = true;
    neighbours =
        std::make_unique<NeighbourPins>(code_len_, request_.ShorterPins, request_.LongerPins);
  }
  const bool keys_checked = report_.Checked[kRuleKey];
  // Nothing to check a record against alone (no database): a file not held
  // is not read for it.
  if (!keys_checked && pins.CodeCount() == 0 && !neighbours) return;

  ForEachRecordChunk([&](uint64_t first, const CodeValue* codes, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t slot = first + i;
      const CodeValue code = codes[i];
      if (i + kPrefetchAhead < count && pins.CodeCount() > 0) {
        pins.PrefetchDistanceTest(codes[i + kPrefetchAhead]);
      }
      if (keys_checked) CheckKey(slot, code);
      if (pins.CodeCount() > 0 && !pins.IsDistinctCode(code, code_len_) && Count(kRuleNearPin)) {
        WriteNearPin(slot, code);
      }
      if (neighbours &&
          !(neighbours->NoShorterPinInside(code) && neighbours->NotInsideLongerPin(code)) &&
          Count(kRuleNeighbourLength)) {
        WriteNeighbourLength(slot, code);
      }
    }
  });
  if (pins.CodeCount() > 0) KeepFreeCandidates(pins);
}

void Verifier::CheckKey(uint64_t slot, CodeValue code) {
  const int key = KeyCarriedBy(code, code_len_);
  if ((key < 0 || !key_allowed_[key]) && Count(kRuleKey)) {
    Write(kRuleKey, RecordNumber(slot), GroupText(code, code_len_),
          key < 0 ? "carries no key in digits 2 to 8"
                  : "carries key " + std::to_string(key) +
                        " in digits 2 to 8, which is not in the key list");
  }
}

void Verifier::WriteNearPin(uint64_t slot, CodeValue code) {
  const CodeTable& pins = request_.Pins;
  std::string near = "?";
  for (uint32_t p = 0; p < pins.CodeCount(); ++p) {
    if (DifferingDigits(pins[p], code, code_len_, 2) < 2) {
      near = GroupText(pins[p], code_len_);
      break;
    }
  }
  Write(kRuleNearPin, RecordNumber(slot), GroupText(code, code_len_),
        "is within one digit of issued PIN " + near);
}

void Verifier::WriteNeighbourLength(uint64_t slot, CodeValue code) {
  const std::string text = GroupText(code, code_len_);
  std::string what;
  for (const std::string& pin : request_.ShorterPins) {
    if (!pin.empty() && text.find(pin) != std::string::npos) {
      what = "contains issued PIN " + ShownText(pin);
      break;
    }
  }
  for (const std::string& pin : request_.LongerPins) {
    if (!what.empty()) break;
    if (pin.find(text) != std::string::npos) what = "is inside issued PIN " + ShownText(pin);
  }
  Write(kRuleNeighbourLength, RecordNumber(slot), text, what);
}

void Verifier::CheckRecordsPairwise() {
  report_.Checked[kRuleNearRecord] = true;
  if (CheckRecordsPairwiseInBulk()) return;
  // Sized once, as a generation run's load of the file sizes it.
  records_.ReserveIndex(well_formed_);
  for (uint64_t slot = 0; slot < well_formed_; ++slot) {
    if (slot + kPrefetchAhead < well_formed_) {
      records_.PrefetchDistanceTest(records_[slot + kPrefetchAhead]);
    }
    // The slot being filled is the next one: the record stays where the
    // load put it.
    const CodeValue code = records_[slot];
    if (slot > 0 && !records_.IsDistinctCode(code, code_len_) && Count(kRuleNearRecord)) {
      // Violations are rare: finding the earlier record by a scan costs
      // nothing until one is found, and is done for the lines shown only.
      uint64_t earlier = 0;
      while (DifferingDigits(records_[earlier], code, code_len_, 2) >= 2) ++earlier;
      WriteNearRecord(slot, code, earlier, records_[earlier]);
    }
    records_.Append(code);
  }
}

void Verifier::WriteNearRecord(uint64_t slot, CodeValue code, uint64_t earlier_slot,
                               CodeValue earlier) {
  Write(kRuleNearRecord, RecordNumber(slot), GroupText(code, code_len_),
        "is within one digit of record " + std::to_string(RecordNumber(earlier_slot)) + ": " +
            GroupText(earlier, code_len_));
}

bool Verifier::CheckRecordsPairwiseInBulk() {
  BuildIndex(&records_, well_formed_, /*all_at_once=*/true);
  // An empty index that can list the codes near others says so.
  std::vector<CodeValue> near;
  if (!records_.FindCodesNearOthers(0, &near)) {
    HoldRecords();
    return false;
  }
  if (!records_held_ && records_.ForgetsWrittenCodes()) {
    // Filed from two more readings of the file, never held.
    records_.AddWrittenCodes(well_formed_, [this](const CodeStretchTaker& take) {
      ForEachRecordChunk(
          [&take](uint64_t, const CodeValue* codes, uint64_t count) { take(codes, count); });
    });
  } else {
    HoldRecords();
    records_.CommitSpare(static_cast<uint32_t>(well_formed_));
  }
  // A file of many repeated or near records (two copies of a list one
  // after the other) is left to the record-by-record check: what it would
  // list could pass the memory the records take.
  const uint64_t most = std::max<uint64_t>(uint64_t{1} << 16, well_formed_ / 16);
  if (!records_.FindCodesNearOthers(most, &near)) {
    // Clear keeps the storage: the records stay where the load put them,
    // or are read there now.
    records_.Clear();
    HoldRecords();
    BuildIndex(&records_, well_formed_);
    return false;
  }
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());
  // A record breaks the rule when an earlier record is within one digit of
  // it; both are then listed. So the records listed, in their order, each
  // asked against the listed records before it, are the whole answer.
  // Most records are listed by none: a filter of a few bits per listed
  // code spares them the search.
  int filter_bits = 10;
  while ((uint64_t{1} << filter_bits) < near.size() * 16) ++filter_bits;
  std::vector<uint64_t> filter((uint64_t{1} << filter_bits) / 64);
  auto filter_bit = [filter_bits](CodeValue code) {
    return (code * 0x9E3779B97F4A7C15ull) >> (64 - filter_bits);
  };
  for (CodeValue code : near)
    filter[filter_bit(code) / 64] |= uint64_t{1} << (filter_bit(code) % 64);
  CodeTable earlier(request_.Budget);
  std::vector<uint64_t> earlier_slots;
  earlier.SetCapacity(CodeTableCapacityFor(near.size()));
  BuildIndex(&earlier, near.size());
  ForEachRecordChunk([&](uint64_t chunk_first, const CodeValue* codes, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t slot = chunk_first + i;
      const CodeValue code = codes[i];
      const uint64_t bit = filter_bit(code);
      if (!(filter[bit / 64] >> (bit % 64) & 1) ||
          !std::binary_search(near.begin(), near.end(), code)) {
        continue;
      }
      if (earlier.CodeCount() > 0 && !earlier.IsDistinctCode(code, code_len_) &&
          Count(kRuleNearRecord)) {
        uint64_t first = 0;
        while (DifferingDigits(earlier[static_cast<uint32_t>(first)], code, code_len_, 2) >= 2) {
          ++first;
        }
        WriteNearRecord(slot, code, earlier_slots[first], earlier[static_cast<uint32_t>(first)]);
      }
      if (earlier.CodeCount() == earlier.Capacity()) {
        earlier.SetCapacity(GrownCodeTableCapacity(earlier.Capacity()));
      }
      earlier.Append(code);
      earlier_slots.push_back(slot);
    }
  });
  return true;
}

KeyList Verifier::KeysOfARun() const {
  KeyList keys = keys_.KeyCount > 0 ? keys_ : given_keys_;
  if (CarriesKey(code_len_) && keys.KeyCount == 0) {
    for (int key = 0; key < kCarriedKeys; ++key) {
      if (report_.RecordsPerKey[key] > 0)
        keys.KeyTable[keys.KeyCount++] = static_cast<uint8_t>(key);
    }
  }
  return keys;
}

void Verifier::DrawCandidates() {
  const KeyList keys = KeysOfARun();
  if (CarriesKey(code_len_) && keys.KeyCount == 0) return;
  report_.DrawnUnderKeyList = keys_.KeyCount > 0;
  report_.DrawnUnderGivenKeys = keys_.KeyCount == 0 && given_keys_.KeyCount > 0;
  if (request_.RoomCandidates == 0) return;
  room_ = std::make_unique<RoomEstimate>(code_len_, keys, request_.RoomCandidates);
  report_.CandidatesDrawn = room_->Drawn();
}

void Verifier::KeepFreeCandidates(const CodeTable& table) {
  if (room_) room_->KeepFree(table);
}

void Verifier::EstimateRoom() {
  if (!room_) return;
  report_.CandidatesFree = room_->Free();
  report_.RoomPerKey = room_->Rooms();
  report_.Room = 0;
  for (const KeyRoom& key : report_.RoomPerKey) report_.Room += key.room;
  room_.reset();
}

VerifyReport Verifier::Run(const std::string& file_name, NamedLock* lock, FileSystem* files) {
  PrepareKeys();
  Load(file_name, lock, files);
  DrawCandidates();
  CheckRecordsAlone();
  // The PINs and their index are not needed any more: the pairwise check
  // then holds no more than the records, their index and the candidates.
  request_.Pins = CodeTable();
  CheckRecordsPairwise();
  if (well_formed_ > 0) KeepFreeCandidates(records_);
  EstimateRoom();
  const uint64_t total = report_.TotalViolations();
  if (total > report_.LinesWritten) {
    console_->WriteLine("... " + std::to_string(total - report_.LinesWritten) +
                        " more violations not shown");
  }
  console_->WriteLine(VerifySummaryLine(report_));
  const std::string per_key = RecordsPerKeyLine(report_);
  if (!per_key.empty()) console_->WriteLine(per_key);
  const std::string room = RoomLine(report_);
  if (!room.empty()) console_->WriteLine(room);
  return report_;
}

}  // namespace

uint64_t VerifyReport::TotalViolations() const {
  uint64_t total = 0;
  for (uint64_t count : Violations) total += count;
  return total;
}

std::string VerifySummaryLine(const VerifyReport& report) {
  std::string line = "Records checked " + std::to_string(report.Records) + "; violations:";
  for (int rule = 0; rule < kRuleCount; ++rule) {
    line += rule == 0 ? " " : ", ";
    line += kRuleNames[rule];
    if (report.Checked[rule]) {
      line += " " + std::to_string(report.Violations[rule]);
    } else if (rule == kRuleKey && !CarriesKey(report.CodeLen)) {
      line += " n/a";  // shorter codes carry no key
    } else {
      line += " not checked";
    }
  }
  line += "; issued PINs checked: ";
  line += report.Checked[kRuleNearPin] ? "yes (" + std::to_string(report.PinCount) + ")"
                                       : std::string("no");
  return line;
}

std::string RecordsPerKeyLine(const VerifyReport& report) {
  if (!report.KeysCounted) return {};
  std::string line;
  for (int key = 0; key < kCarriedKeys; ++key) {
    if (report.RecordsPerKey[key] == 0) continue;
    line += line.empty() ? "Records per key: " : ", ";
    line += std::to_string(key) + ": " + std::to_string(report.RecordsPerKey[key]);
    if (report.Checked[kRuleKey] && !report.KeyListed[key]) line += " (not in the key list)";
  }
  return line;
}

namespace {
// |value| to three significant digits: an estimate shows no more.
uint64_t ThreeSignificantDigits(uint64_t value) {
  uint64_t unit = 1;
  while (value / unit >= 1000) unit *= 10;
  return (value + unit / 2) / unit * unit;
}
}  // namespace

std::string RoomLine(const VerifyReport& report) {
  if (report.CandidatesDrawn == 0) return {};
  const uint64_t tenths =
      (report.CandidatesFree * 1000 + report.CandidatesDrawn / 2) / report.CandidatesDrawn;
  std::string line = "Free candidates: " + std::to_string(tenths / 10) + "." +
                     std::to_string(tenths % 10) + "% of " +
                     std::to_string(report.CandidatesDrawn) + " drawn";
  if (CarriesKey(report.CodeLen)) {
    line += report.DrawnUnderKeyList     ? " under the key list"
            : report.DrawnUnderGivenKeys ? " under the key list of /keys"
                                         : " under the records' keys";
  }
  line += "; room for about " + std::to_string(ThreeSignificantDigits(report.Room)) +
          " more codes before saturation";
  if (CarriesKey(report.CodeLen)) {
    for (size_t i = 0; i < report.RoomPerKey.size(); ++i) {
      line += i == 0 ? "; per key: " : ", ";
      line += std::to_string(report.RoomPerKey[i].key) + ": " +
              std::to_string(ThreeSignificantDigits(report.RoomPerKey[i].room));
    }
  }
  if (!report.Checked[kRuleNearPin]) line += "; issued PINs not counted";
  return line;
}

VerifyReport VerifyCodeList(VerifyRequest& request, const std::string& file_name, NamedLock* lock,
                            FileSystem* files, Console* console) {
  Verifier verifier(request, console);
  return verifier.Run(file_name, lock, files);
}

}  // namespace codepregen
