// Every code a new code must keep its distance from, in the order they became
// known; also the queue of codes still to be appended to the code list file.
// Slots are numbered from the first code known. Once its index keeps what it
// needs of every code (DistanceIndex::ReadsStoredCodes), the table forgets
// the codes already written whenever it holds more than kWrittenCodesKept
// of them, so that a long run holds the index and the codes it still has
// to write, not a second copy of the list.
#pragma once

#include <cstdint>
#include <memory>

#include "generation/code_value.h"
#include "generation/index/distance_index.h"
#include "platform/memory_budget.h"

namespace codepregen {

// A table is made with this many slots, and a load of the code list file
// rounds its capacity up to a multiple of it.
constexpr size_t kCodeTableStep = 65536;
// The capacity of a table made for |codes| codes: rounded up to a whole step,
// with room for at least one more code before it grows.
constexpr uint64_t CodeTableCapacityFor(uint64_t codes) {
  return (codes + kCodeTableStep) / kCodeTableStep * kCodeTableStep;
}
// A full table grows to twice its capacity (an empty one to one step):
// appends stay amortised constant time, and the growth of a large table is
// one remapping of its pages rather than many.
constexpr uint64_t GrownCodeTableCapacity(uint64_t capacity) {
  return capacity == 0 ? kCodeTableStep : 2 * capacity;
}
// Written codes a table keeps before it forgets them: a few megabytes, not
// worth moving the pending codes for.
constexpr uint32_t kWrittenCodesKept = 1 << 20;

class CodeTable {
 public:
  CodeTable();
  // A table whose storage, and whatever index it is given, is charged to
  // |budget| (the run's).
  explicit CodeTable(MemoryBudget* budget);
  ~CodeTable();
  CodeTable(CodeTable&&) noexcept;
  CodeTable& operator=(CodeTable&&) noexcept;

  uint32_t CodeCount() const { return count_; }
  // The count the table holds before it has to grow; the storage holds the
  // slots from FirstHeld() on.
  size_t Capacity() const { return first_held_ + capacity_; }
  // The capacity a full table grows to: twice its storage.
  size_t GrownCapacity() const {
    return first_held_ + static_cast<size_t>(GrownCodeTableCapacity(capacity_));
  }
  // Keeps the contents of all valid slots; the same capacity again leaves the
  // storage where it is. The storage is charged to the table's budget:
  // throws MemoryCeilingReached past its ceiling and SystemRefusedMemory when
  // the system refuses, the table unchanged either way. REQUIRES: capacity >= CodeCount().
  void SetCapacity(size_t capacity);
  // REQUIRES: FirstHeld() <= slot < CodeCount().
  CodeValue operator[](size_t slot) const { return codes_[slot - first_held_]; }
  // The codes from slot FirstHeld() on.
  const CodeValue* Codes() const { return codes_.get(); }
  // The first slot whose code the table still holds: 0 until it forgets.
  uint32_t FirstHeld() const { return first_held_; }

  // REQUIRES: CodeCount() < Capacity().
  void Append(CodeValue code) {
    const uint32_t at = count_ - first_held_;
    codes_[at] = code;
    if (index_) index_->Add(codes_.get(), at);
    ++count_;
  }
  // The slots after the valid ones, to be filled in place and then taken in
  // with CommitSpare, so that a batch that fails half-way leaves no trace.
  CodeValue* Spare() { return codes_.get() + (count_ - first_held_); }
  // REQUIRES: CodeCount() + count <= Capacity().
  void CommitSpare(uint32_t count);
  // Forgets all codes; the capacity stays.
  void Clear();

  // True when the table forgets written codes (see the top): its index
  // keeps its own copy of what it needs.
  bool ForgetsWrittenCodes() const {
    return index_ && !index_->ReadsStoredCodes() && written_codes_kept_ > 0;
  }
  // Written codes held before the table forgets them (kWrittenCodesKept);
  // 0 never forgets. Tests make it small.
  uint32_t WrittenCodesKept() const { return written_codes_kept_; }
  void SetWrittenCodesKept(uint32_t kept) { written_codes_kept_ = kept; }
  // Forgets the codes before |slot| when the table forgets written codes
  // and more than WrittenCodesKept() of them are held; the count, the slot
  // numbers and every answer stay. The storage keeps its size: the next
  // codes go where the forgotten ones were. REQUIRES: every code before
  // |slot| is written or otherwise no longer needed as a code (its distance
  // is kept by the index); FirstHeld() <= slot <= CodeCount().
  void ForgetCodesBefore(uint32_t slot);

  // Takes in |count| codes already in the code list file, which |codes|
  // yields (perhaps twice: DistanceIndex::AddRereadable) into Spare() or
  // anywhere else, without holding them: they and every code before them
  // count as written, and all are forgotten. The count stays as it was
  // when it throws. REQUIRES: ForgetsWrittenCodes(); CodeCount() + count
  // fits the table's 32-bit slot numbers.
  void AddWrittenCodes(uint64_t count, const RereadableCodes& codes);

  // Index of the last slot already in the code list file; slots after it are
  // pending. Wraps to 0xFFFFFFFF for an empty table.
  uint32_t LastWritten = 0;
  bool HasPending() const { return count_ - 1 > LastWritten && count_ > 0; }
  void MarkWritten() { LastWritten = count_ - 1; }

  // Starts answering IsDistinctCode from |index| (ChooseDistanceIndex picks
  // it): the codes held now are added to it, later appends as they come.
  // REQUIRES: FirstHeld() == 0.
  void UseIndex(std::unique_ptr<DistanceIndex> index);
  // Sizes the index for |count| codes in all, for a caller that knows how
  // many it will append one by one. REQUIRES: an index (UseIndex).
  void ReserveIndex(uint64_t count) { index_->Reserve(codes_.get(), count); }
  // True when every code in the table differs from |candidate| in at least
  // two of the |code_len| digit positions. REQUIRES: CodeCount() >= 1.
  bool IsDistinctCode(CodeValue candidate, int code_len) const;
  // Asks for the memory IsDistinctCode(candidate) will read, so that the
  // look-ups of candidates known ahead overlap; changes no answer.
  void PrefetchDistanceTest(CodeValue candidate) const {
    if (index_) index_->Prefetch(candidate);
  }
  // The second step, a few candidates later: asks for the stored codes the
  // test will compare |candidate| with, found in the memory asked for above.
  void PrefetchDistanceTestMatches(CodeValue candidate) const {
    if (index_) index_->PrefetchMatches(codes_.get(), candidate);
  }
  // The index's bits for the candidates of |key| (see CandidateBits); empty
  // without an index or when it keeps none for them.
  CandidateBits BitsForCandidatesOf(uint8_t key) const {
    return index_ ? index_->BitsForCandidatesOf(key) : CandidateBits{};
  }
  // The index's answer to the bulk question of a check (DistanceIndex::
  // FindCodesNearOthers): every code held that is within one digit of
  // another. False without an index, or when the index cannot tell or
  // would list more than |most|.
  bool FindCodesNearOthers(uint64_t most, std::vector<CodeValue>* found) {
    return index_ && index_->FindCodesNearOthers(most, found);
  }
  // The budget the table is charged to; null when it is charged to none.
  MemoryBudget* Budget() const { return storage_charge_.Budget(); }
  // Bytes held by the index, for the benchmarks; 0 without one.
  size_t IndexMemoryBytes() const { return index_ ? index_->MemoryBytes() : 0; }
  // The plain scan over all slots, newest first. REQUIRES: FirstHeld() == 0.
  bool IsDistinctCodeByScan(CodeValue candidate, int code_len) const;

 private:
  void ResizeStorage(size_t capacity);

  struct FreeStorage {
    void operator()(CodeValue* codes) const;
  };
  // Slots past the count are left as they come: pages no code has reached
  // are never touched, so the resident memory follows the count rather than
  // the capacity. Growing a large table remaps its pages (realloc) instead
  // of copying them into a second array.
  std::unique_ptr<CodeValue[], FreeStorage> codes_;
  size_t capacity_ = 0;          // slots of storage, from first_held_ on
  ChargedBytes storage_charge_;  // capacity_ slots
  uint32_t count_ = 0;
  uint32_t first_held_ = 0;
  uint32_t written_codes_kept_ = kWrittenCodesKept;
  std::unique_ptr<DistanceIndex> index_;
};

}  // namespace codepregen
