// Where every digit, digit-set index and key choice comes from.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "platform/entropy.h"

namespace codepregen {

class RandomSource {
 public:
  RandomSource() = default;
  virtual ~RandomSource() = default;
  // Seeds the source at the start of a generation run.
  virtual void Randomize() = 0;
  // A value in 0..n-1; 0 when n is 0.
  virtual uint32_t Draw(uint32_t n) = 0;
  // A value in 0..n-1 for ranges beyond 32 bits; 0 when n is 0. This one
  // builds it from four draws of 2^16; sources that make whole codes in one
  // draw have a faster one.
  virtual uint64_t DrawWide(uint64_t n);
  uint32_t RandomDigit() { return Draw(10); }
  uint32_t RandomOfFive() { return Draw(5); }

  // True: a candidate takes one draw per digit, leftmost first, so that a
  // seed replays the system's own sequence of codes. False: a candidate is
  // one DrawWide over all codes the generator can make, split into digits;
  // each digit is just as uniform and the draw costs one word, not seven to
  // fourteen.
  bool DrawsDigitByDigit() const { return digit_by_digit_; }

 protected:
  explicit RandomSource(bool digit_by_digit) : digit_by_digit_(digit_by_digit) {}

 private:
  bool digit_by_digit_ = true;
};

// The linear congruential generator the system has always drawn codes from:
// a known seed gives a known sequence, which is what tests and benchmarks
// need. Anyone who learns the seed (it is the time of day) can replay a run,
// so real runs use SecureRandom.
class ReproducibleRandom final : public RandomSource {
 public:
  // |clock| is only used by Randomize and may be null otherwise.
  explicit ReproducibleRandom(Clock* clock, uint32_t seed = 0) : clock_(clock), seed_(seed) {}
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

// Where SecureRandom takes its words from: a user-space generator seeded by
// the system's, so that a word costs a few cycles instead of a share of a
// system call.
class SecureStream : public EntropySource {
 public:
  // Draws a fresh seed from the system generator.
  virtual void Reseed() = 0;
};

// The best secure stream of this build over the system generator |system|:
// ChaCha20 from libsodium where the build has it; elsewhere the system
// generator itself (on Windows BCryptGenRandom already runs in user space).
std::unique_ptr<SecureStream> MakeSecureStream(EntropySource* system);

// Draws from a secure generator through a buffer of 64-bit words, so that a
// draw is a few instructions. Both draws are unbiased. Candidates are whole
// draws (DrawsDigitByDigit() is false): one word per candidate.
class SecureRandom final : public RandomSource {
 public:
  // Words from MakeSecureStream(system).
  explicit SecureRandom(EntropySource* system);
  // Words exactly as |words| gives them, for tests that script them.
  struct WordsAsGiven {};
  SecureRandom(EntropySource* words, WordsAsGiven);
  ~SecureRandom() override;

  void Randomize() override;  // Discards buffered words and reseeds.
  uint32_t Draw(uint32_t n) override;
  uint64_t DrawWide(uint64_t n) override;

  static constexpr int kWords = 4096;  // 32 KiB per refill

 private:
  uint64_t NextWord() {
    if (next_ == kWords) Refill();
    return buffer_[next_++];
  }
  void Refill();

  std::unique_ptr<SecureStream> stream_;
  EntropySource* words_;
  std::unique_ptr<uint64_t[]> buffer_;
  int next_ = kWords;
};

}  // namespace codepregen
