#include "generation/code_list_file.h"

#include <algorithm>
#include <memory>
#include <new>

#include "generation/code_list_reader.h"
#include "generation/keyed_digit_sets.h"
#include "generation/near_code_set.h"

namespace codepregen {

std::string CodeListFileName(const std::string& program_directory, int code_len) {
  return program_directory + "Codes" + std::to_string(code_len) + ".lst";
}

std::string CodeListLockName(int code_len) { return "muCodePreGenFile" + std::to_string(code_len); }

namespace {

// A table that forgets written codes reads a large file in this many parts
// (twice, for an index that counts its buckets first), so that it never
// holds the whole list beside its index.
constexpr uint64_t kLoadParts = 8;

// |failure|'s reason without the file's name, for a message that names the
// file itself: the openers' messages may name it already.
std::string ReasonOf(const Failure& failure, const std::string& file_name) {
  const std::string& text = failure.Message();
  const size_t named = text.find(file_name + ": ");
  return named == std::string::npos ? text : text.substr(named + file_name.size() + 2);
}

// Cuts |file| back to |size| after a failed append, so that others never
// build on records the disk may not keep. When even that fails, the append's
// own failure is what the operator is told; the next append cuts a torn
// record off again.
void CutBack(File* file, uint64_t size) {
  try {
    file->Truncate(size);
  } catch (const OsFailure&) {
  }
}

// After a write that failed part-way (a full disk): keeps the whole records
// that reached the file from |start| on, at most |at_most|, cuts off a torn
// one and puts them on the disk. Returns how many were kept; 0 when they
// cannot be made sure of.
uint64_t SaveWhatWentOut(File* file, uint64_t start, uint64_t record_size, uint64_t at_most) {
  try {
    const uint64_t size = file->Size();
    const uint64_t records = size > start ? std::min((size - start) / record_size, at_most) : 0;
    file->Truncate(start + records * record_size);
    if (records > 0) file->Flush();
    return records;
  } catch (const OsFailure&) {
    CutBack(file, start);
    return 0;
  }
}

}  // namespace

uint64_t LoadCodeFile(const std::string& file_name, int code_len, NamedLock* lock,
                      FileSystem* files, Console* console, CodeTable* table) {
  ScopedLockHold hold(lock);
  console->WriteLine("Opening pregenerated codes file " + file_name);
  std::unique_ptr<File> file = files->OpenForReading(file_name);
  CodeListReader reader(file.get(), file_name, code_len);
  const uint64_t records = reader.CountRecords(table->CodeCount());
  // The length the table would need to hold them all, which it does unless
  // it forgets written codes.
  const uint64_t capacity = CodeTableCapacityFor(table->CodeCount() + records);
  const uint64_t part =
      table->ForgetsWrittenCodes()
          ? std::max<uint64_t>((records + kLoadParts - 1) / kLoadParts, table->WrittenCodesKept())
          : records;
  table->SetCapacity(part >= records ? capacity : CodeTableCapacityFor(table->CodeCount() + part));
  console->WriteLine("Buffer length=" + std::to_string(capacity));
  if (records == 0) return records;
  console->WriteLine("Reading " + std::to_string(records) + " previosly pregenerated codes");
  if (part >= records) {
    // Everything read before anything is taken in: a damaged record leaves
    // the table's count as it was.
    reader.ReadCodes(0, records, table->Spare());
    table->CommitSpare(static_cast<uint32_t>(records));
    return records;
  }
  // In parts, each read into one half of the spare slots while the index
  // files the part before, in the other half. The lock keeps writers that
  // respect it out between two readings; one that does not is caught by the
  // repeated reading, and the index is then left as it was.
  const uint64_t piece = std::max<uint64_t>(part / 2, 1);
  RepeatedReading reading(&reader, records, piece, table->Spare(), table->Spare() + piece);
  table->AddWrittenCodes(records, [&](const CodeStretchTaker& take) {
    reading.Read([&take](uint64_t, const CodeValue* codes, uint64_t count) { take(codes, count); },
                 [&reader](uint64_t index, const unsigned char* record) {
                   throw DamagedRecord(reader.FileName(), reader.CodeLen(), index, record);
                 });
  });
  return records;
}

namespace {

// Others' codes near something the run knows that one piece holds at least:
// half a megabyte of codes, three of the comparing set.
constexpr uint64_t kLeastNearPiece = uint64_t{1} << 16;
// A piece holds at least this share of the pending codes, so that each
// piece's pass over them costs no more than this many comparisons per code
// in the piece.
constexpr uint64_t kPendingPerNearPiece = 8;
// Others' codes taken into the index at a time, with a word to the lock
// between.
constexpr uint64_t kCommitChunk = uint64_t{1} << 22;
// Pending codes compared between two words to the lock.
constexpr uint64_t kPendingPerWorkWord = uint64_t{1} << 16;
// Look-ups in flight.
constexpr uint64_t kAhead = 8;
// Others' codes asked of the index at a time.
constexpr uint64_t kAskedAtOnce = 4096;

}  // namespace

CodeFileWriteFailure::CodeFileWriteFailure(const std::string& file_name, const std::string& reason)
    : OsFailure("Не удалось записать в файл кодов " + file_name + ": " + reason), reason_(reason) {}

void SharedCodeList::Load(CodeTable* table) {
  known_records_ = LoadCodeFile(file_name_, code_len_, lock_, files_, console_, table);
}

uint64_t SharedCodeList::PendingCount(const CodeTable& table) const {
  uint64_t count = table.HasPending() ? table.CodeCount() - 1 - table.LastWritten : 0;
  for (const Stretch& stretch : unsaved_) count += stretch.count;
  return count;
}

template <typename Visit>
void SharedCodeList::ForEachPending(const PendingSlots& pending, Visit visit) const {
  for (const Stretch& stretch : unsaved_) {
    for (uint32_t i = 0; i < stretch.count; ++i) visit(stretch.first + i);
  }
  for (uint32_t slot = pending.tail_first; slot < pending.tail_end; ++slot) visit(slot);
}

template <typename Visit>
void SharedCodeList::ForEachSurvivor(const PendingSlots& pending,
                                     const std::vector<uint32_t>& dropped, Visit visit) const {
  size_t next_dropped = 0;
  ForEachPending(pending, [&](uint32_t slot) {
    if (next_dropped < dropped.size() && dropped[next_dropped] == slot) {
      ++next_dropped;
      return;
    }
    visit(slot);
  });
}

void SharedCodeList::SkipDamaged(const unsigned char* record, uint64_t index,
                                 AppendCounts* counts) {
  ++counts->damaged;
  // Once a run: a member who appends junk must not flood the console, and
  // the operator learns of the file from the first; the check lists all.
  if (!damage_told_) {
    damage_told_ = true;
    console_->WriteLine("Запись " + std::to_string(index + 1) + " файла кодов " + file_name_ +
                        " повреждена ('" + ShownRecord(record, code_len_) +
                        "') и пропущена: это не код; другие такие записи только считаются "
                        "(записи считаются с 1, как в проверке codepregen " +
                        std::to_string(code_len_) + " /verify)");
  }
}

uint64_t SharedCodeList::FirstUnknownRecord(uint64_t whole, AppendCounts* counts) {
  if (whole >= known_records_) return known_records_;
  // Someone cut the file. What it holds now cannot be told apart from what
  // others appended: all of it is read as theirs.
  const uint64_t missing = known_records_ - whole;
  counts->missing += missing;
  console_->WriteLine("Файл кодов " + file_name_ + " укоротился: записей в нём " +
                      std::to_string(whole) + ", этим процессом прочитано или записано " +
                      std::to_string(known_records_) + ", пропало не менее " +
                      std::to_string(missing));
  known_records_ = 0;
  return 0;
}

std::vector<uint32_t> SharedCodeList::TakeInOthers(File* file, uint64_t first, uint64_t end,
                                                   const PendingSlots& pending, Others others,
                                                   CodeTable* table, AppendCounts* counts) {
  std::vector<uint32_t> dropped;  // pending slots near others' codes, ascending
  const uint64_t count = end - first;
  if (count == 0) return dropped;
  const bool take_in = others == Others::kTakeIn;
  CodeValue* into = nullptr;
  if (take_in) {
    if (table->CodeCount() + count > kMaxLoadedRecords) throw CodeFileTooLarge(file_name_);
    const uint64_t needed = table->CodeCount() + count;
    if (table->Capacity() <= needed) table->SetCapacity(CodeTableCapacityFor(needed));
    into = table->Spare();
  }
  const uint64_t pending_count = PendingCount(*table);
  // The piece of others' codes near something the run knows, and the set
  // that compares a piece with the pending codes, sized and charged before
  // the pass, so that what others appended decides the time, never the
  // memory.
  const uint64_t least_piece = std::min(count, kLeastNearPiece);
  uint64_t piece = std::min(count, std::max(kLeastNearPiece, pending_count / kPendingPerNearPiece));
  const uint64_t mark_words = (pending_count + 63) / 64;
  ChargedBytes charge(table->Budget());
  if (pending_count > 0) {
    for (;;) {
      try {
        charge.Set(piece * (sizeof(CodeValue) + NearCodeSet::kBytesPerCode) +
                   mark_words * sizeof(uint64_t));
        break;
      } catch (const MemoryFailure&) {
        if (piece > least_piece) {
          piece = std::max(piece / 2, least_piece);
          continue;
        }
        // A last append, whose run may have ended for want of memory, still
        // compares, in pieces of the least size.
        if (take_in) throw;
        break;
      }
    }
  }
  std::vector<CodeValue> near;
  std::vector<uint64_t> marks(pending_count > 0 ? mark_words : 0, 0);
  if (pending_count > 0) near.reserve(static_cast<size_t>(piece));
  // An index that keeps bits for the run's keys only (the keyed bitmap)
  // cannot be asked about a code of another key (it throws): such codes of
  // others' (a run under another key list) go to the comparison instead, and
  // those of the run's keys are one bit each.
  bool bits_for_some_keys = false;
  if (CarriesKey(code_len_)) {
    for (int key = 0; key < kCarriedKeys && !bits_for_some_keys; ++key) {
      bits_for_some_keys = table->BitsForCandidatesOf(static_cast<uint8_t>(key)).words != nullptr;
    }
  }
  // Only a code near something the run knows can be near one of its
  // pending codes, which the run knows too.
  auto may_be_near = [&](CodeValue code) {
    if (!bits_for_some_keys) return !table->IsDistinctCode(code, code_len_);
    const KeyedNumber place = KeyedNumberOfCode(code, code_len_);
    const CandidateBits bits = table->BitsForCandidatesOf(static_cast<uint8_t>(place.key));
    return bits.words == nullptr || bits.Test(place.number);
  };
  auto gather = [&](CodeValue code) {
    near.push_back(code);
    if (near.size() < piece) return;
    MarkPendingNear(near, pending, *table, &marks);
    near.clear();
  };
  // The look-ups of the next codes in flight: each code's buckets are asked
  // for, then what they point to, then the code is asked.
  auto ask = [&](const CodeValue* codes, uint64_t count) {
    lock_->Working(true);
    if (pending_count == 0) return;
    for (uint64_t i = 0; i < count + 2 * kAhead; ++i) {
      if (i < count) table->PrefetchDistanceTest(codes[i]);
      if (i >= kAhead && i - kAhead < count) table->PrefetchDistanceTestMatches(codes[i - kAhead]);
      if (i >= 2 * kAhead && may_be_near(codes[i - 2 * kAhead])) gather(codes[i - 2 * kAhead]);
    }
  };
  // Taken in: the codes go to the table's spare slots, asked about a batch
  // at a time; compared only: a batch of their own.
  std::vector<CodeValue> compared(take_in ? 0 : static_cast<size_t>(kAskedAtOnce));
  CodeValue* const codes = take_in ? into : compared.data();
  uint64_t stored = 0;
  uint64_t asked = 0;
  CodeListReader reader(file, file_name_, code_len_);
  reader.ForEachRecord(
      first, end,
      [&](uint64_t, CodeValue code) {
        codes[take_in ? stored : stored - asked] = code;
        ++stored;
        if (stored - asked < kAskedAtOnce) return;
        ask(codes + (take_in ? asked : 0), stored - asked);
        asked = stored;
      },
      [&](uint64_t index, const unsigned char* record) { SkipDamaged(record, index, counts); });
  ask(codes + (take_in ? asked : 0), stored - asked);
  if (!take_in) stored = 0;
  if (!near.empty()) MarkPendingNear(near, pending, *table, &marks);
  // The last point at which a run being stopped gives the work up: nothing
  // is taken in or written yet.
  lock_->Working(true);
  uint64_t k = 0;
  ForEachPending(pending, [&](uint32_t slot) {
    if ((marks[k >> 6] >> (k & 63)) & 1) dropped.push_back(slot);
    ++k;
  });
  // Taken in only once the comparison is done: a failure before this point
  // leaves the table and what this process knows of the file as they were,
  // so that the next append (the last one, when memory ran out) reads these
  // records again. In chunks, each said to the lock.
  for (uint64_t done = 0; done < stored;) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(kCommitChunk, stored - done));
    table->CommitSpare(chunk);
    done += chunk;
    counts->taken_in += chunk;
    lock_->Working(false);
  }
  known_records_ = end;
  counts->dropped += dropped.size();
  return dropped;
}

void SharedCodeList::MarkPendingNear(const std::vector<CodeValue>& near,
                                     const PendingSlots& pending, const CodeTable& table,
                                     std::vector<uint64_t>* marks) const {
  // Charged with the piece (TakeInOthers).
  const NearCodeSet near_set(code_len_, near, nullptr);
  // Each pending code is asked a few codes after its buckets were asked for.
  uint64_t ring[kAhead];
  uint64_t seen = 0;
  auto ask = [&](uint64_t k) {
    if (near_set.HasNear(table[ring[k % kAhead]])) (*marks)[k >> 6] |= uint64_t{1} << (k & 63);
  };
  ForEachPending(pending, [&](uint32_t slot) {
    near_set.Prefetch(table[slot]);
    if (seen >= kAhead) ask(seen - kAhead);
    ring[seen % kAhead] = slot;
    ++seen;
    if (seen % kPendingPerWorkWord == 0) lock_->Working(true);
  });
  for (uint64_t k = seen > kAhead ? seen - kAhead : 0; k < seen; ++k) ask(k);
}

uint64_t SharedCodeList::WriteSurvivors(File* file, uint64_t size, uint64_t whole,
                                        const PendingSlots& pending,
                                        const std::vector<uint32_t>& dropped, uint64_t survivors,
                                        const CodeTable& table, std::string* reason) {
  const uint64_t start = whole * record_size_;
  bool flushing = false;
  try {
    if (size != start) {
      file->Truncate(start);
      console_->WriteLine(TailCutLine(file_name_, code_len_, size - start));
    } else {
      file->SeekToEnd();
    }
    // Records go out in batches of whole records. The batch is on the stack:
    // a run that ends because memory ran out still appends its codes.
    constexpr size_t kBatchBytes = 64 * 1024;
    char batch[kBatchBytes + kMaxCodeLen + 1];
    size_t used = 0;
    ForEachSurvivor(pending, dropped, [&](uint32_t slot) {
      EncodeRecord(table[slot], code_len_, batch + used);
      used += static_cast<size_t>(record_size_);
      if (used >= kBatchBytes) {
        file->Write(batch, used);
        used = 0;
        lock_->Working(false);
      }
    });
    if (used > 0) file->Write(batch, used);
    // On the disk before the lock goes: another generator may read these
    // records and build on them, and a power loss must not take them back.
    flushing = true;
    lock_->Working(false);
    file->Flush();
    return survivors;
  } catch (const OsFailure& failure) {
    *reason = failure.Message();
    if (flushing) {
      CutBack(file, start);
      return 0;
    }
    return SaveWhatWentOut(file, start, record_size_, survivors);
  }
}

void SharedCodeList::Append(CodeTable* table, Others others, AppendCounts* counts) {
  ScopedLockHold hold(lock_);
  std::unique_ptr<File> file;
  uint64_t size = 0;
  try {
    file = files_->OpenForAppending(file_name_);
    size = file->Size();
  } catch (const OsFailure& failure) {
    CodeFileWriteFailure refused(file_name_, ReasonOf(failure, file_name_));
    refused.SetHint(failure.Hint());
    throw refused;
  }
  const uint64_t whole = size / record_size_;
  const uint64_t first_unknown = FirstUnknownRecord(whole, counts);
  // The pending codes as they stand before others' codes are taken in.
  const PendingSlots pending{table->LastWritten + 1, table->CodeCount()};
  const uint64_t pending_count = PendingCount(*table);
  const std::vector<uint32_t> dropped =
      TakeInOthers(file.get(), first_unknown, whole, pending, others, table, counts);

  std::string reason;
  const uint64_t survivors = pending_count - dropped.size();
  const uint64_t saved =
      WriteSurvivors(file.get(), size, whole, pending, dropped, survivors, *table, &reason);
  known_records_ = whole + saved;
  counts->written += saved;
  // What is still to be written: the survivors after the saved ones. Others'
  // codes now lie after them in the table, so they are kept as stretches.
  std::vector<Stretch> unsaved;
  uint64_t seen = 0;
  ForEachSurvivor(pending, dropped, [&](uint32_t slot) {
    if (seen++ < saved) return;
    if (!unsaved.empty() && unsaved.back().first + unsaved.back().count == slot) {
      ++unsaved.back().count;
    } else {
      unsaved.push_back({slot, 1});
    }
  });
  unsaved_ = std::move(unsaved);
  table->MarkWritten();
  // What the run no longer has to write, it need not hold: the index keeps
  // its distance.
  table->ForgetCodesBefore(unsaved_.empty() ? table->CodeCount() : unsaved_.front().first);
  if (saved < survivors) throw CodeFileWriteFailure(file_name_, reason);
}

}  // namespace codepregen
