#include "platform/large_memory.h"

#include <sys/mman.h>

#include <cstdint>

#include "platform/failure.h"

namespace codepregen {
namespace {

// The large page size of x86-64 and arm64 Linux. Blocks smaller than one
// gain nothing from it and keep small pages.
constexpr size_t kLargePage = size_t{2} << 20;

}  // namespace

LargeZeroedBlock::LargeZeroedBlock(size_t bytes, MemoryBudget* budget) : charge_(budget) {
  if (bytes == 0) return;
  const bool large = bytes >= kLargePage;
  // A large page can only back an aligned stretch: map one page more and
  // start at the first boundary.
  const size_t mapped = large ? bytes + kLargePage : bytes;
  charge_.Set(mapped);  // given back by its destructor if the mapping fails
  void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw SystemRefusedMemory();
  mapping_ = mapping;
  mapped_ = mapped;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
  const uintptr_t aligned = large ? (start + kLargePage - 1) & ~uintptr_t{kLargePage - 1} : start;
  data_ = reinterpret_cast<void*>(aligned);
  size_ = bytes;
  // Only advice: a kernel without transparent large pages, or with them
  // switched off, gives small pages and the block works the same, slower.
  if (large) (void)madvise(data_, bytes, MADV_HUGEPAGE);
}

void LargeZeroedBlock::Release() {
  if (mapping_) munmap(mapping_, mapped_);
  data_ = mapping_ = nullptr;
  size_ = mapped_ = 0;
  charge_.Set(0);
}

}  // namespace codepregen
