// Asking for memory before it is read, so that the cache misses of work
// known a few steps ahead overlap instead of coming one after another.
#pragma once

namespace codepregen {

// A hint only: changes no result, and does nothing where the compiler has
// no such instruction.
inline void PrefetchLine(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

}  // namespace codepregen
