#include "platform/wide_text_win32.h"  // windows.h must precede bcrypt.h

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "platform/failure.h"
#include "platform/services_win32.h"

namespace codepregen {
namespace {

class Win32Entropy final : public EntropySource {
 public:
  void Fill(void* buffer, size_t size) override;
};

}  // namespace

void Win32Entropy::Fill(void* buffer, size_t size) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, static_cast<size_t>(1) << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char text[64];
      snprintf(text, sizeof text, "BCryptGenRandom failed with status 0x%08lX",
               static_cast<unsigned long>(status));
      throw OsFailure(text);
    }
    out += chunk;
    size -= chunk;
  }
}

EntropySource* Win32EntropyInstance() {
  static Win32Entropy instance;
  return &instance;
}

}  // namespace codepregen
