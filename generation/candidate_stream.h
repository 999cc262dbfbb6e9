// The candidates of a generation run, drawn a few ahead of the one under
// test so that the distance index's memory for them is asked for early and
// the cache misses of successive candidates overlap.
#pragma once

#include <cstdint>

#include "generation/code_generators.h"
#include "generation/code_table.h"
#include "generation/random_source.h"

namespace codepregen {

// Asking for memory early changes no answer: candidates are still tested
// one at a time in the order drawn, each against every code stored before
// its test, so a run accepts exactly the codes it would accept without
// looking ahead, given the same candidates.
//
// A source that draws digit by digit (the reproducible one) gets no
// look-ahead: its key draw at a report must follow the accepted candidate's
// draws directly, or a seed would no longer replay the same run. Candidates
// drawn ahead under a key that is then replaced are dropped; a secure
// source's words are independent, so dropping some biases nothing.
class CandidateStream {
 public:
  static constexpr int kAhead = 8;

  CandidateStream(CodeGenerator generate, RandomSource* random, const CodeTable* table)
      : generate_(generate), random_(random), table_(table), ahead_(!random->DrawsDigitByDigit()) {}

  // Candidates from now on carry |key|.
  void SetKey(uint8_t key) {
    key_ = key;
    if (!ahead_) return;
    for (int i = 0; i < kAhead; ++i) ring_[i] = DrawAndAsk();
    next_ = 0;
  }

  CodeValue Next() {
    if (!ahead_) return generate_(*random_, key_);
    const CodeValue candidate = ring_[next_];
    ring_[next_] = DrawAndAsk();
    next_ = next_ + 1 == kAhead ? 0 : next_ + 1;
    return candidate;
  }

 private:
  CodeValue DrawAndAsk() {
    const CodeValue candidate = generate_(*random_, key_);
    table_->PrefetchDistanceTest(candidate);
    return candidate;
  }

  CodeGenerator generate_;
  RandomSource* random_;
  const CodeTable* table_;
  bool ahead_;
  uint8_t key_ = 0;
  CodeValue ring_[kAhead] = {};
  int next_ = 0;
};

}  // namespace codepregen
