// Linked only into codepregen_faulty, the test build of the program: a pause
// between the pieces of an append, its length in microseconds taken from
// CODEPREGEN_TEST_APPEND_DELAY_US, so that a test can kill the process while
// an append is half done.
#include <stdlib.h>
#include <time.h>

namespace codepregen {

void AppendPieceWritten() {
  static const long delay_us = [] {
    const char* text = getenv("CODEPREGEN_TEST_APPEND_DELAY_US");
    return text ? strtol(text, nullptr, 10) : 0L;
  }();
  if (delay_us <= 0) return;
  timespec pause{delay_us / 1000000, (delay_us % 1000000) * 1000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

}  // namespace codepregen
