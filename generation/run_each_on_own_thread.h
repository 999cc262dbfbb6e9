#ifndef CODEPREGEN_GENERATION_RUN_EACH_ON_OWN_THREAD_H_
#define CODEPREGEN_GENERATION_RUN_EACH_ON_OWN_THREAD_H_

#include <functional>

namespace codepregen {

// Calls work(0) .. work(count - 1), each on a thread of its own (work(0) on
// the caller's), and returns once all have returned. Work that touches only
// what is its own by index (an index's filings, each in its own memory) is
// thus spread over the machine's cores; the system shares them out when
// there are fewer cores than pieces.
//
// If a piece throws, the others still run to their end, and then the
// exception of the lowest index that threw is thrown here. If a thread
// cannot be started, its piece runs on the caller's thread.
void RunEachOnOwnThread(int count, const std::function<void(int index)>& work);

}  // namespace codepregen

#endif  // CODEPREGEN_GENERATION_RUN_EACH_ON_OWN_THREAD_H_
