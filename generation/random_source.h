// Where every digit, digit-set index and key choice comes from.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/entropy.h"

namespace codepregen {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Seeds the source at the start of a generation run.
  virtual void Randomize() = 0;
  // A value in 0..n-1; 0 when n is 0.
  virtual uint32_t Draw(uint32_t n) = 0;
  uint32_t RandomDigit() { return Draw(10); }
  uint32_t RandomOfFive() { return Draw(5); }
};

// The linear congruential generator the system has always drawn codes from:
// a known seed gives a known sequence, which is what tests and benchmarks
// need. Anyone who learns the seed (it is the time of day) can replay a run,
// so real runs use SecureRandom.
class ReproducibleRandom final : public RandomSource {
 public:
  // |clock| is only used by Randomize and may be null otherwise.
  explicit ReproducibleRandom(Clock* clock, uint32_t seed = 0)
      : clock_(clock), seed_(seed) {}
  void Randomize() override;
  uint32_t Draw(uint32_t n) override {
    seed_ = seed_ * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(seed_) * n) >> 32);
  }
  uint32_t seed() const { return seed_; }

 private:
  Clock* clock_;
  uint32_t seed_;
};

// Draws from the system's secure generator through a buffer, so a draw is a
// few instructions. Draw(n) is unbiased.
class SecureRandom final : public RandomSource {
 public:
  explicit SecureRandom(EntropySource* entropy) : entropy_(entropy) {}
  void Randomize() override;  // Discards buffered words.
  uint32_t Draw(uint32_t n) override;

 private:
  uint32_t NextWord() {
    if (next_ == kWords) Refill();
    return buffer_[next_++];
  }
  void Refill();

  static constexpr int kWords = 1024;
  EntropySource* entropy_;
  uint32_t buffer_[kWords] = {};
  int next_ = kWords;
};

}  // namespace codepregen
