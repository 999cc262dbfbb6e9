#include "generation/random_source.h"

namespace codepregen {

void ReproducibleRandom::Randomize() {
  CalendarTime now = clock_->UtcNow();
  seed_ = static_cast<uint32_t>(
      ((now.hour * 60 + now.minute) * 60 + now.second) * 1000 + now.millisecond);
}

void SecureRandom::Randomize() { next_ = kWords; }

void SecureRandom::Refill() {
  entropy_->Fill(buffer_, sizeof(buffer_));
  next_ = 0;
}

uint32_t SecureRandom::Draw(uint32_t n) {
  if (n == 0) return 0;
  // Lemire's multiply-and-reject: the product's high half is uniform once the
  // few low halves that would favour some values are drawn again.
  uint64_t product = static_cast<uint64_t>(NextWord()) * n;
  uint32_t low = static_cast<uint32_t>(product);
  if (low < n) {
    uint32_t threshold = (0u - n) % n;
    while (low < threshold) {
      product = static_cast<uint64_t>(NextWord()) * n;
      low = static_cast<uint32_t>(product);
    }
  }
  return static_cast<uint32_t>(product >> 32);
}

}  // namespace codepregen
