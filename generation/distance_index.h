// Answers "is some stored code at most one digit away from this candidate?"
// at a cost that does not depend on how many codes are stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "generation/code_value.h"

namespace codepregen {

// Bits that answer the distance test for the candidates of one key as the
// generators number them (CandidateNumbering in code_generators.h):
// candidate number n is near some stored code exactly when bit first + n of
// |words| is set. The bits follow the codes added later.
struct CandidateBits {
  const uint64_t* words = nullptr;  // null: no such bits for this key
  uint64_t first = 0;

  bool Test(uint64_t number) const {
    const uint64_t bit = first + number;
    return (words[bit >> 6] >> (bit & 63)) & 1;
  }
  const uint64_t* WordOf(uint64_t number) const { return words + ((first + number) >> 6); }
};

class DistanceIndex {
 public:
  virtual ~DistanceIndex() = default;
  // Takes in codes[slot]; slots are added in ascending order, each once.
  // |codes| is the table's storage, which the index reads back to verify
  // matches; it may move between calls. Only the code's lowest code_len
  // groups count.
  virtual void Add(const CodeValue* codes, uint32_t slot) = 0;
  // Takes in codes[first] to codes[first + count - 1], as Add would one by
  // one, but sized once and with the memory accesses of several codes in
  // flight at a time: the way to load a file.
  virtual void AddRange(const CodeValue* codes, uint32_t first, uint32_t count) {
    for (uint32_t slot = first; slot - first < count; ++slot) Add(codes, slot);
  }
  // Prepares for |count| codes in all, so that adding them one by one costs
  // no step-by-step growth; |codes| as for Add. Indexes whose size does not
  // depend on the count ignore it.
  virtual void Reserve(const CodeValue* codes, uint64_t count) {
    (void)codes;
    (void)count;
  }
  // True when some added code equals |candidate| in all but at most one of
  // the code_len digit positions. REQUIRES: |candidate| holds code_len groups
  // of decimal digits and nothing above them, as every generator makes it.
  virtual bool HasNear(const CodeValue* codes, CodeValue candidate) const = 0;
  // Asks for the memory HasNear(candidate) will read, without waiting for
  // it and without changing any answer: a caller that knows its next
  // candidates a few steps ahead lets their cache misses overlap. Same
  // REQUIRES as HasNear.
  virtual void Prefetch(CodeValue candidate) const { (void)candidate; }
  // The second step of looking ahead, once Prefetch(candidate)'s memory has
  // had time to arrive: asks for the stored codes HasNear(candidate) will
  // compare it with. Changes no answer; |codes| as for HasNear.
  virtual void PrefetchMatches(const CodeValue* codes, CodeValue candidate) const {
    (void)codes;
    (void)candidate;
  }
  // The bits for the candidates of |key|, valid while the index lives;
  // empty when the index keeps none for them (see CandidateBits).
  virtual CandidateBits BitsForCandidatesOf(uint8_t key) const {
    (void)key;
    return {};
  }
  // Bytes of address space held.
  virtual size_t MemoryBytes() const = 0;
};

// The best index for codes of |code_len| digits.
std::unique_ptr<DistanceIndex> MakeDistanceIndex(int code_len);
// The best index for a run that makes codes of |code_len| digits under the
// key list |keys| and may use |memory_budget_bytes| of memory in all: for 8
// digits and more, one bit per code of the keys' subspaces while those bits
// take at most a kKeyedBitmapShare-th of the budget, else the half-split
// index, whose memory follows the codes stored (about 8 bytes per code);
// below 8 digits as above. Exact for any candidate, fast for those the run
// makes.
std::unique_ptr<DistanceIndex> MakeDistanceIndex(int code_len, const uint8_t* keys, int key_count,
                                                 uint64_t memory_budget_bytes);
// The keyed bitmap may take this share of a run's memory: the rest is for
// the code table (8 bytes per code) and the process.
constexpr uint64_t kKeyedBitmapShare = 4;
// The memory a run is taken to have when its caller names none: a machine of
// 8 GiB, so the keyed bitmap serves up to 2 GiB (13 keys at 11 digits, two
// at 12).
constexpr uint64_t kAssumedRunMemory = uint64_t{8} << 30;
// The same for kAssumedRunMemory.
std::unique_ptr<DistanceIndex> MakeDistanceIndex(int code_len, const uint8_t* keys, int key_count);

// The two kinds, by name, for tests and benchmarks that compare them.
std::unique_ptr<DistanceIndex> MakeBitmapIndex(int code_len);  // code_len <= 9
std::unique_ptr<DistanceIndex> MakeBlockHashIndex(int code_len);

}  // namespace codepregen
