// The user-space generator behind SecureRandom.
#include "generation/random_source.h"

#if defined(CODEPREGEN_WITH_SODIUM)
#include <sodium.h>

#include <stdexcept>
#endif

namespace codepregen {
namespace {

#if defined(CODEPREGEN_WITH_SODIUM)

// The ChaCha20 keystream under a 256-bit key from the system generator.
// Every fill also derives the next key from the current one (under another
// nonce) and forgets the current one, so that the state held in memory
// cannot be run backwards to the words already handed out ("fast key
// erasure"). ChaCha20 itself is libsodium's.
class ChaChaStream final : public SecureStream {
 public:
  explicit ChaChaStream(EntropySource* system) : system_(system) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
    Reseed();
  }
  ~ChaChaStream() override { sodium_memzero(key_, sizeof key_); }
  ChaChaStream(const ChaChaStream&) = delete;
  ChaChaStream& operator=(const ChaChaStream&) = delete;

  void Reseed() override { system_->Fill(key_, sizeof key_); }

  void Fill(void* buffer, size_t size) override {
    static const unsigned char kOutputNonce[crypto_stream_chacha20_NONCEBYTES] = {0};
    static const unsigned char kNextKeyNonce[crypto_stream_chacha20_NONCEBYTES] = {1};
    crypto_stream_chacha20(static_cast<unsigned char*>(buffer), size, kOutputNonce, key_);
    unsigned char next[crypto_stream_chacha20_KEYBYTES];
    crypto_stream_chacha20(next, sizeof next, kNextKeyNonce, key_);
    for (size_t i = 0; i < sizeof key_; ++i) key_[i] = next[i];
    sodium_memzero(next, sizeof next);
  }

 private:
  EntropySource* system_;
  unsigned char key_[crypto_stream_chacha20_KEYBYTES];
};

#else

// The system generator in the refills SecureRandom asks for.
class SystemStream final : public SecureStream {
 public:
  explicit SystemStream(EntropySource* system) : system_(system) {}
  void Reseed() override {}
  void Fill(void* buffer, size_t size) override { system_->Fill(buffer, size); }

 private:
  EntropySource* system_;
};

#endif

}  // namespace

std::unique_ptr<SecureStream> MakeSecureStream(EntropySource* system) {
#if defined(CODEPREGEN_WITH_SODIUM)
  return std::make_unique<ChaChaStream>(system);
#else
  return std::make_unique<SystemStream>(system);
#endif
}

}  // namespace codepregen
