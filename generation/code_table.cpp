/*
 * Stores codes in one realloc-managed array and hands each distance question to an index when
 * there is one, or else to a scan. Slot numbers run from the first code ever added, while the
 * array begins at first_held_, so storage offsets are slot minus first_held_. Codes are appended,
 * written to the file, marked written and then may be forgotten, which moves first_held_ forward
 * without renumbering.
 */
#include "generation/code_table.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/failure.h"

namespace codepregen {

CodeTable::CodeTable() = default;
CodeTable::CodeTable(MemoryBudget* budget) : storage_charge_(budget) {}
CodeTable::~CodeTable() = default;
CodeTable::CodeTable(CodeTable&& other) noexcept { *this = std::move(other); }

CodeTable& CodeTable::operator=(CodeTable&& other) noexcept {
  codes_ = std::move(other.codes_);
  capacity_ = other.capacity_;
  storage_charge_ = std::move(other.storage_charge_);
  count_ = other.count_;
  first_held_ = other.first_held_;
  written_codes_kept_ = other.written_codes_kept_;
  LastWritten = other.LastWritten;
  index_ = std::move(other.index_);
  // The plain numbers do not reset themselves on a move; zeroed, they agree with the storage that
  // has left the source.
  other.capacity_ = 0;
  other.count_ = 0;
  other.first_held_ = 0;
  other.LastWritten = 0;
  return *this;
}

void CodeTable::FreeStorage::operator()(CodeValue* codes) const { std::free(codes); }

void CodeTable::SetCapacity(size_t capacity) {
  // Every load asks for the capacity it needs, which is mostly the one the
  // table has: a realloc to the same size may still move and copy the whole
  // table (the sanitizers' allocator always does).
  if (capacity < count_) throw std::logic_error("a code table's capacity below its count");
  const size_t slots = capacity - first_held_;
  if (slots == capacity_) return;
  const uint64_t charged = storage_charge_.Bytes();
  // Charged before the storage changes, so a refusal by the budget leaves the table as it was; the
  // catch restores the old charge when the allocation fails.
  storage_charge_.Set(uint64_t{slots} * sizeof(CodeValue));
  try {
    ResizeStorage(slots);
  } catch (...) {
    storage_charge_.Set(charged);
    throw;
  }
}

void CodeTable::ResizeStorage(size_t capacity) {
  if (capacity == 0) {
    codes_.reset();
  } else {
    void* grown = std::realloc(codes_.get(), capacity * sizeof(CodeValue));
    if (!grown) throw SystemRefusedMemory();
    // realloc has already disposed of the old block, so ownership is dropped first; reset alone
    // would free it again.
    codes_.release();
    codes_.reset(static_cast<CodeValue*>(grown));
  }
  capacity_ = capacity;
}

void CodeTable::CommitSpare(uint32_t count) {
  if (index_ && count > 0) index_->AddRange(codes_.get(), count_ - first_held_, count);
  count_ += count;
}

void CodeTable::AddWrittenCodes(uint64_t count, const RereadableCodes& codes) {
  if (!ForgetsWrittenCodes())
    throw std::logic_error("written codes added to a table that keeps them");
  // Subtracting on this side keeps the test itself from overflowing.
  if (count > UINT32_MAX - count_) throw std::logic_error("more codes than a table numbers");
  index_->AddRereadable(count, codes);
  count_ += static_cast<uint32_t>(count);
  MarkWritten();
  first_held_ = count_;
}

void CodeTable::Clear() {
  count_ = 0;
  first_held_ = 0;
  LastWritten = 0;
  index_.reset();
}

void CodeTable::ForgetCodesBefore(uint32_t slot) {
  if (slot < first_held_ || slot > count_) {
    throw std::logic_error("forgetting codes outside the code table");
  }
  // With 5 codes kept, first_held_ 0, count_ 10 and slot 7, codes 7 to 9 move to offsets 0 to 2,
  // and slot 7 then reads offset 0.
  if (!ForgetsWrittenCodes() || slot - first_held_ <= written_codes_kept_) return;
  const uint32_t held = count_ - slot;
  if (held > 0) {
    std::memmove(codes_.get(), codes_.get() + (slot - first_held_), held * sizeof(CodeValue));
  }
  first_held_ = slot;
}

void CodeTable::UseIndex(std::unique_ptr<DistanceIndex> index) {
  // The forgotten codes could not be added to it.
  if (first_held_ != 0) throw std::logic_error("a new index for a table that forgot codes");
  index_ = std::move(index);
  if (count_ > 0) index_->AddRange(codes_.get(), 0, count_);
}

bool CodeTable::IsDistinctCode(CodeValue candidate, int code_len) const {
  if (index_) return !index_->HasNear(codes_.get(), candidate);
  return IsDistinctCodeByScan(candidate, code_len);
}

bool CodeTable::IsDistinctCodeByScan(CodeValue candidate, int code_len) const {
  if (first_held_ != 0) throw std::logic_error("a scan of a table that forgot codes");
  for (uint32_t slot = count_; slot-- > 0;) {
    // 12345 against 12346 differs in one digit and is refused; against 12356 it differs in two and
    // passes.
    if (DifferingDigits(codes_[slot], candidate, code_len, 2) < 2) return false;
  }
  return true;
}

}  // namespace codepregen
