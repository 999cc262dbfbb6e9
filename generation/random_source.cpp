#include "generation/random_source.h"

#include <cstring>

namespace codepregen {

uint64_t RandomSource::DrawWide(uint64_t n) {
  if (n == 0) return 0;
  // Lemire's multiply-and-reject over a 64-bit word made of four 16-bit
  // draws: the high half of word * n is uniform once the few low halves that
  // would favour some values are drawn again.
  for (;;) {
    uint64_t word = 0;
    for (int i = 0; i < 4; ++i) word = (word << 16) | Draw(65536);
    const unsigned __int128 product = static_cast<unsigned __int128>(word) * n;
    const uint64_t low = static_cast<uint64_t>(product);
    if (low >= n || low >= (0 - n) % n) return static_cast<uint64_t>(product >> 64);
  }
}

void ReproducibleRandom::Randomize() {
  CalendarTime now = clock_->UtcNow();
  seed_ = static_cast<uint32_t>(((now.hour * 60 + now.minute) * 60 + now.second) * 1000 +
                                now.millisecond);
}

SecureRandom::SecureRandom(EntropySource* system)
    : RandomSource(false),
      stream_(MakeSecureStream(system)),
      words_(stream_.get()),
      buffer_(new uint64_t[kWords]) {}

SecureRandom::SecureRandom(EntropySource* words, WordsAsGiven)
    : RandomSource(false), words_(words), buffer_(new uint64_t[kWords]) {}

SecureRandom::~SecureRandom() {
  // Words not yet used would tell what the next codes are.
  volatile uint64_t* words = buffer_.get();
  for (int i = 0; i < kWords; ++i) words[i] = 0;
}

void SecureRandom::Randomize() {
  next_ = kWords;
  if (stream_) stream_->Reseed();
}

void SecureRandom::Refill() {
  words_->Fill(buffer_.get(), kWords * sizeof(uint64_t));
  next_ = 0;
}

uint32_t SecureRandom::Draw(uint32_t n) {
  if (n == 0) return 0;
  // Lemire's multiply-and-reject on the word's high 32 bits.
  uint64_t product = (NextWord() >> 32) * n;
  uint32_t low = static_cast<uint32_t>(product);
  if (low < n) {
    const uint32_t threshold = (0u - n) % n;
    while (low < threshold) {
      product = (NextWord() >> 32) * n;
      low = static_cast<uint32_t>(product);
    }
  }
  return static_cast<uint32_t>(product >> 32);
}

uint64_t SecureRandom::DrawWide(uint64_t n) {
  if (n == 0) return 0;
  unsigned __int128 product = static_cast<unsigned __int128>(NextWord()) * n;
  uint64_t low = static_cast<uint64_t>(product);
  if (low < n) {
    const uint64_t threshold = (0 - n) % n;
    while (low < threshold) {
      product = static_cast<unsigned __int128>(NextWord()) * n;
      low = static_cast<uint64_t>(product);
    }
  }
  return static_cast<uint64_t>(product >> 64);
}

}  // namespace codepregen
