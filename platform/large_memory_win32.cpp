#include "platform/large_memory.h"

#include <windows.h>

#include <new>
#include <utility>

namespace codepregen {

// Windows gives large pages only to accounts holding the right to lock
// memory, which an operator's account does not have: committed small pages,
// zero-filled as they are first touched.
LargeZeroedBlock::LargeZeroedBlock(size_t bytes) {
  if (bytes == 0) return;
  void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!block) throw std::bad_alloc();
  data_ = mapping_ = block;
  size_ = mapped_ = bytes;
}

LargeZeroedBlock::~LargeZeroedBlock() { Release(); }

LargeZeroedBlock::LargeZeroedBlock(LargeZeroedBlock&& other) noexcept { *this = std::move(other); }

LargeZeroedBlock& LargeZeroedBlock::operator=(LargeZeroedBlock&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void LargeZeroedBlock::Release() {
  if (mapping_) VirtualFree(mapping_, 0, MEM_RELEASE);
  data_ = mapping_ = nullptr;
  size_ = mapped_ = 0;
}

}  // namespace codepregen
