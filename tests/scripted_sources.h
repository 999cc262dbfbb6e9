// Randomness on a plan, for tests that must know what the generators and
// the random source will be handed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "generation/random_source.h"
#include "platform/entropy.h"

namespace codepregen {

// Hands out 64-bit words: |words| over and over, or a repeatable xorshift64*
// sequence from a seed. Counts the calls and the bytes asked for.
class FakeEntropy : public EntropySource {
 public:
  struct Xorshift {
    uint64_t seed;
  };
  explicit FakeEntropy(std::vector<uint64_t> words) : words_(std::move(words)) {}
  explicit FakeEntropy(Xorshift sequence) : state_(sequence.seed) {}
  void Fill(void* buffer, size_t size) override {
    ++fills;
    bytes += size;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    for (size_t done = 0; done < size; done += sizeof(uint64_t)) {
      const uint64_t word = Next();
      std::memcpy(out + done, &word, std::min(sizeof word, size - done));
    }
  }
  int fills = 0;
  size_t bytes = 0;

 private:
  uint64_t Next() {
    if (!words_.empty()) return words_[next_++ % words_.size()];
    if (state_ == 0) return 0;
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  std::vector<uint64_t> words_;
  size_t next_ = 0;
  uint64_t state_ = 0;
};

// Answers the generators from a plan. Digit by digit, Draw takes |draws| in
// order, each checked against its range, and the test fails when the plan
// runs out. As a source of whole codes, DrawWide takes |wide| over and over,
// reduced to the range, and records each range asked for; Draw must not be
// called then.
class ScriptedRandom : public RandomSource {
 public:
  enum class Kind { kDigitByDigit, kWholeCodes };
  explicit ScriptedRandom(Kind kind = Kind::kDigitByDigit)
      : RandomSource(kind == Kind::kDigitByDigit) {}
  void Randomize() override {}
  uint32_t Draw(uint32_t n) override {
    if (!DrawsDigitByDigit()) {
      ADD_FAILURE() << "a whole-code candidate must not draw digit by digit";
      return 0;
    }
    EXPECT_LT(next_draw_, draws.size()) << "script ran out";
    if (next_draw_ >= draws.size()) return 0;
    uint32_t value = draws[next_draw_++];
    EXPECT_TRUE(n == 0 ? value == 0 : value < n);
    return value;
  }
  uint64_t DrawWide(uint64_t n) override {
    if (DrawsDigitByDigit()) return RandomSource::DrawWide(n);
    ranges.push_back(n);
    return wide.empty() ? 0 : wide[next_wide_++ % wide.size()] % n;
  }
  std::vector<uint32_t> draws;
  std::vector<uint64_t> wide;
  std::vector<uint64_t> ranges;

 private:
  size_t next_draw_ = 0;
  size_t next_wide_ = 0;
};

}  // namespace codepregen
