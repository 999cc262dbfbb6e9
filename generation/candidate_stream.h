// The candidates of a generation run with their distance test, drawn a few
// ahead of the one under test so that the distance index's memory for them
// is asked for early and the cache misses of successive candidates overlap.
#pragma once

#include <cstdint>

#include "generation/code_generators.h"
#include "generation/code_table.h"
#include "generation/prefetch.h"
#include "generation/random_source.h"

namespace codepregen {

// Asking for memory early changes no answer: candidates are still tested
// one at a time in the order drawn, each against every code stored before
// its test, so a run accepts exactly the codes it would accept without
// looking ahead, given the same candidates.
//
// Where the index keeps a bit per candidate number (the bitmaps, for the
// keys they hold), a candidate stays a number until it passes: the test is
// one bit, and only the few that pass are split into digits.
//
// A source that draws digit by digit (the reproducible one) gets no
// look-ahead: its key draw at a report must follow the accepted candidate's
// draws directly, or a seed would no longer replay the same run. Candidates
// drawn ahead under a key that is then replaced are dropped; a secure
// source's words are independent, so dropping some biases nothing.
class CandidateStream {
 public:
  static constexpr int kAhead = 8;

  // REQUIRES: |table| has an index (UseIndex) for codes of |code_len|
  // digits, and keeps it while the stream is used.
  CandidateStream(int code_len, RandomSource* random, const CodeTable* table)
      : code_len_(code_len),
        generate_(GeneratorsByLength(code_len)),
        numbering_(NumberingByLength(code_len)),
        random_(random),
        table_(table),
        ahead_(!random->DrawsDigitByDigit()) {}

  // Candidates from now on carry |key|.
  void SetKey(uint8_t key) {
    key_ = key;
    if (!ahead_) return;
    bits_ = table_->BitsForCandidatesOf(key);
    for (int i = 0; i < kAhead; ++i) ring_[i] = DrawAndAsk();
    next_ = 0;
  }

  // Draws the next candidate. True when it differs in at least two digit
  // positions from every code in the table; only then is |*code| set.
  bool NextDistinct(CodeValue* code) {
    if (!ahead_) {
      *code = generate_(*random_, key_);
      return table_->IsDistinctCode(*code, code_len_);
    }
    const uint64_t drawn = ring_[next_];
    ring_[next_] = DrawAndAsk();
    next_ = next_ + 1 == kAhead ? 0 : next_ + 1;
    if (bits_.words) {
      if (bits_.Test(drawn)) return false;
      *code = numbering_.code_of(drawn, key_);
      return true;
    }
    // Half-way to its test, a candidate's buckets have arrived: ask for the
    // stored codes they point to.
    table_->PrefetchDistanceTestMatches(ring_[(next_ + kAhead / 2) % kAhead]);
    *code = drawn;
    return table_->IsDistinctCode(*code, code_len_);
  }

 private:
  // A candidate number where the index has bits for it, else the code.
  uint64_t DrawAndAsk() {
    if (bits_.words) {
      const uint64_t number = random_->DrawWide(numbering_.size);
      PrefetchLine(bits_.WordOf(number));
      return number;
    }
    const CodeValue candidate = generate_(*random_, key_);
    table_->PrefetchDistanceTest(candidate);
    return candidate;
  }

  int code_len_;
  CodeGenerator generate_;
  CandidateNumbering numbering_;
  RandomSource* random_;
  const CodeTable* table_;
  bool ahead_;
  uint8_t key_ = 0;
  CandidateBits bits_;
  uint64_t ring_[kAhead] = {};
  int next_ = 0;
};

}  // namespace codepregen
