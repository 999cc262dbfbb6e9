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

using GenRandomFunction = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

// BCryptGenRandom, taken from the system folder. bcrypt.dll is not one of
// the libraries Windows always takes from there: imported, it would be
// looked for first in the program's folder, where the operators create
// files, before main could stop it.
GenRandomFunction SystemGenRandom() {
  static const GenRandomFunction function = [] {
    HMODULE module = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) ThrowLastError();
    void* found = reinterpret_cast<void*>(GetProcAddress(module, "BCryptGenRandom"));
    if (found == nullptr) ThrowLastError();
    return reinterpret_cast<GenRandomFunction>(found);
  }();
  return function;
}

}  // namespace

void Win32Entropy::Fill(void* buffer, size_t size) {
  const GenRandomFunction gen_random = SystemGenRandom();
  unsigned char* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, static_cast<size_t>(1) << 30));
    const NTSTATUS status = gen_random(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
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
