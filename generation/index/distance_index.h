// Answers "is some stored code at most one digit away from this candidate?"
// without reading every stored code, the question a scan of the whole table
// answers: the interface every index keeps. A candidate costs a bit test
// (the bitmaps), a few buckets of a cache line (the block hash index) or
// three buckets of about 16 entries each, which split as the codes grow
// (the part-pairs index), never a pass over the stored codes. Which index
// a table gets is decided in one place, ChooseDistanceIndex
// (choose_distance_index.h), by the candidates it will be asked about;
// what each costs is in docs/performance.md. Each index charges every block
// it takes to the MemoryBudget its maker is given (the run's, from the
// platform); without one it charges nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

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

// Codes that can be read more than once, the same codes each time: a code
// list file on disk. Each reading calls |take| with one stretch of codes
// after another; a stretch is valid during its call only.
using CodeStretchTaker = std::function<void(const CodeValue* codes, uint64_t count)>;
using RereadableCodes = std::function<void(const CodeStretchTaker& take)>;

class DistanceIndex {
 public:
  virtual ~DistanceIndex() = default;
  // Takes in codes[slot]; slots are added in ascending order, each once.
  // |codes| is the table's storage, which the index reads back to verify
  // matches; it may move between calls. Only the code's lowest code_len
  // groups count. An index that does not read codes back (ReadsStoredCodes)
  // may be handed a later part of the storage, with slots counted from
  // there: the table forgets codes already written (CodeTable::
  // ForgetCodesBefore).
  virtual void Add(const CodeValue* codes, uint32_t slot) = 0;
  // Takes in codes[first] to codes[first + count - 1], as Add would one by
  // one, but sized once and with the memory accesses of several codes in
  // flight at a time: the way to load a file.
  virtual void AddRange(const CodeValue* codes, uint32_t first, uint32_t count) {
    for (uint32_t slot = first; slot - first < count; ++slot) Add(codes, slot);
  }
  // Takes in the |count| codes |codes| yields, as AddRange would stretch by
  // stretch, without the caller holding them all: a whole list loaded at
  // the start. An index that can build its final form from a count of the
  // codes reads them twice (counting, then placing) and holds no more than
  // the result at any time; the others read them once. What a failure
  // leaves is what AddRange's failure leaves. REQUIRES: the index never
  // reads codes back (ReadsStoredCodes() is false); each reading yields the
  // same |count| codes.
  virtual void AddRereadable(uint64_t count, const RereadableCodes& codes) {
    (void)count;
    codes([this](const CodeValue* stretch, uint64_t stretch_count) {
      AddRange(stretch, 0, static_cast<uint32_t>(stretch_count));
    });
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
  // of decimal digits and nothing above them, as every generator makes it;
  // and it is one of the candidates the index was chosen for (for an index
  // chosen for a run's keys, a code of 8 digits or more carries one of
  // them). Stored codes may be anything: any key, letters, the sentinel.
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
  // For a check of many codes at once, rather than one candidate after
  // another: appends to |found| every added code that is equal to or within
  // one digit of another added code, for every such pair of which one code
  // at least is all decimal digits (each code once or more, in no order),
  // and nothing else. False when the index cannot tell, or when that would
  // list more than |most| codes; |found| then holds no meaning. May take
  // memory as Add does (and throws as Add throws).
  virtual bool FindCodesNearOthers(uint64_t most, std::vector<CodeValue>* found) {
    (void)most;
    (void)found;
    return false;
  }
  // False when the index keeps what it needs of every code added, so that
  // its answers never read |codes| after Add returns: the table may then
  // forget the codes it no longer has to write. An index that keeps slots
  // and compares the codes there says true.
  virtual bool ReadsStoredCodes() const { return true; }
  // Bytes of address space held.
  virtual size_t MemoryBytes() const = 0;
};

}  // namespace codepregen
