#include "generation/code_table.h"

namespace codepregen {

CodeTable::CodeTable() = default;
CodeTable::~CodeTable() = default;
CodeTable::CodeTable(CodeTable&&) noexcept = default;
CodeTable& CodeTable::operator=(CodeTable&&) noexcept = default;

void CodeTable::SetCapacity(size_t capacity) { codes_.resize(capacity); }

void CodeTable::CommitSpare(uint32_t count) {
  if (index_ && count > 0) index_->AddRange(codes_.data(), count_, count);
  count_ += count;
}

void CodeTable::Clear() {
  count_ = 0;
  LastWritten = 0;
  index_.reset();
}

void CodeTable::BuildIndex(int code_len) {
  index_ = MakeDistanceIndex(code_len);
  if (count_ > 0) index_->AddRange(codes_.data(), 0, count_);
}

void CodeTable::BuildIndex(int code_len, const KeyList& keys) {
  index_ = MakeDistanceIndex(code_len, keys.KeyTable, keys.KeyCount);
  if (count_ > 0) index_->AddRange(codes_.data(), 0, count_);
}

bool CodeTable::IsDistinctCode(CodeValue candidate, int code_len) const {
  if (index_) return !index_->HasNear(codes_.data(), candidate);
  return IsDistinctCodeByScan(candidate, code_len);
}

bool CodeTable::IsDistinctCodeByScan(CodeValue candidate, int code_len) const {
  for (uint32_t slot = count_; slot-- > 0;) {
    if (DifferingDigits(codes_[slot], candidate, code_len, 2) < 2) return false;
  }
  return true;
}

}  // namespace codepregen
