#include "platform/large_memory.h"

#include <windows.h>

#include "platform/failure.h"

namespace codepregen {

// Windows gives large pages only to accounts holding the right to lock
// memory, which an operator's account does not have: committed small pages,
// zero-filled as they are first touched.
LargeZeroedBlock::LargeZeroedBlock(size_t bytes, MemoryBudget* budget) : charge_(budget) {
  if (bytes == 0) return;
  charge_.Set(bytes);  // given back by its destructor if the allocation fails
  void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!block) throw SystemRefusedMemory();
  data_ = mapping_ = block;
  size_ = mapped_ = bytes;
}

void LargeZeroedBlock::Release() {
  if (mapping_) VirtualFree(mapping_, 0, MEM_RELEASE);
  data_ = mapping_ = nullptr;
  size_ = mapped_ = 0;
  charge_.Set(0);
}

}  // namespace codepregen
