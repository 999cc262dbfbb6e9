/*
 * Fills a buffer from the kernel's getrandom, looping until no bytes remain or an error is thrown.
 */
#include <errno.h>
#include <sys/random.h>

#include "platform/entropy.h"
#include "platform/os_error_posix.h"
#include "platform/posix_services.h"

namespace codepregen {
namespace {

class PosixEntropy final : public EntropySource {
 public:
  void Fill(void* buffer, size_t size) override {
    char* bytes = static_cast<char*>(buffer);
    while (size > 0) {
      ssize_t got = getrandom(bytes, size, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw OsError(errno);
      }
      // A call may deliver less than asked: 256 of 1000 bytes leaves 744 for the next pass.
      bytes += got;
      size -= static_cast<size_t>(got);
    }
  }
};

}  // namespace

EntropySource* PosixEntropyInstance() {
  static PosixEntropy entropy;
  return &entropy;
}

}  // namespace codepregen
