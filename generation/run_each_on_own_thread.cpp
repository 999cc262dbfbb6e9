#include "generation/run_each_on_own_thread.h"

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace codepregen {

void RunEachOnOwnThread(int count, const std::function<void(int index)>& work) {
  if (count <= 0) return;
  std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
  auto run = [&](int index) {
    try {
      work(index);
    } catch (...) {
      failures[static_cast<size_t>(index)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<int> on_caller = {0};
  threads.reserve(static_cast<size_t>(count));
  for (int index = 1; index < count; ++index) {
    try {
      threads.emplace_back(run, index);
    } catch (const std::system_error&) {
      // No thread to be had (a limit on threads, or none in this build):
      // the piece is done here, later, rather than not at all.
      on_caller.push_back(index);
    }
  }
  for (int index : on_caller) run(index);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace codepregen
