#include "generation/index/keyed_bitmap_index.h"

#include <stdexcept>
#include <string>

#include "generation/keyed_digit_sets.h"
#include "generation/prefetch.h"
#include "generation/run_each_on_own_thread.h"
#include "platform/large_memory.h"

namespace codepregen {
namespace {

std::string ForeignCandidate(int key) {
  return "the keyed bitmap index was asked about a candidate of key " + std::to_string(key) +
         ", for which it keeps no bits";
}

// A key's subspace: first digit free, digits two to eight each one of the
// five digits of the set the key's bit names, the trailing digits free;
// KeyedSubspaceSize(code_len) codes. The subspaces of the kCarriedKeys keys
// split the decimal codes between them, since a position's two sets share
// no digit and together hold all ten. Codes are numbered within their
// subspace as the generators number their draws (KeyedNumberOfCode). The
// bitmap holds the subspaces of the run's keys one after another
// (key-major), and a bit is set when some stored code is at most one digit
// from that code.
class KeyedBitmapIndex final : public DistanceIndex {
 public:
  KeyedBitmapIndex(int code_len, const int8_t* region_of, int regions, MemoryBudget* budget)
      : code_len_(code_len),
        trailing_(TrailingDigits(code_len)),
        trailing_space_(kPowersOfTen[trailing_]),
        region_bits_(KeyedSubspaceSize(code_len)) {
    for (int k = 0; k < kCarriedKeys; ++k) region_of_[k] = region_of[k];
    for (int k = 0; k < kCarriedKeys; ++k) {
      bool reached = region_of_[k] >= 0;
      for (int p = 0; p < kKeyedPositions; ++p) reached |= region_of_[k ^ (1 << p)] >= 0;
      marks_bits_[k] = reached;
    }
    const size_t words = static_cast<size_t>((region_bits_ * regions + 63) / 64);
    storage_ = LargeZeroedBlock(words * sizeof(uint64_t), budget);
    bits_ = static_cast<uint64_t*>(storage_.data());
  }
  KeyedBitmapIndex(const KeyedBitmapIndex&) = delete;
  KeyedBitmapIndex& operator=(const KeyedBitmapIndex&) = delete;

  void Add(const CodeValue* codes, uint32_t slot) override { Mark(codes[slot]); }

  // As Add one by one, with the code's own bit of a code a few slots ahead
  // asked for while this one is marked.
  void AddRange(const CodeValue* codes, uint32_t first, uint32_t count) override {
    if (count >= storage_.size() / kSmallPage) FaultInOnTwoThreads();
    constexpr uint32_t kAhead = 8;
    const uint32_t end = first + count;
    for (uint32_t slot = first; slot < end; ++slot) {
      if (end - slot > kAhead) PrefetchOwn(codes[slot + kAhead]);
      Mark(codes[slot]);
    }
  }

  bool HasNear(const CodeValue*, CodeValue candidate) const override {
    const KeyedNumber place = KeyedNumberOfCode(candidate, code_len_);
    const int region = region_of_[place.key];
    // No bits are kept for the codes of other keys, and answering by a scan
    // would make a caller that chose this index for the wrong candidates
    // slow beyond use instead of wrong in a way it can see.
    if (region < 0) throw std::logic_error(ForeignCandidate(place.key));
    return Test(region, place.number);
  }

  void Prefetch(CodeValue candidate) const override {
    const KeyedNumber place = KeyedNumberOfCode(candidate, code_len_);
    const int region = region_of_[place.key];
    if (region >= 0) PrefetchLine(bits_ + ((region * region_bits_ + place.number) >> 6));
  }

  CandidateBits BitsForCandidatesOf(uint8_t key) const override {
    CandidateBits bits;
    const int region = region_of_[CarriedKey(key)];
    if (region >= 0) {
      bits.words = bits_;
      bits.first = region * region_bits_;
    }
    return bits;
  }

  bool ReadsStoredCodes() const override { return false; }
  size_t MemoryBytes() const override { return storage_.size(); }

 private:
  bool Test(int region, uint64_t number) const {
    const uint64_t bit = region * region_bits_ + number;
    return (bits_[bit >> 6] >> (bit & 63)) & 1;
  }
  void Set(int region, uint64_t number) {
    const uint64_t bit = region * region_bits_ + number;
    bits_[bit >> 6] |= uint64_t{1} << (bit & 63);
  }

  // The bits one stored code sets, gathered first so that all their cache
  // lines can be asked for before the first is written: at most the code,
  // 9 values of each free digit, 4 of each keyed digit in its own key and
  // 5 in each of the seven keys one bit away.
  static constexpr int kMaxMarks =
      1 + 9 * (kMaxCodeLen - kKeyedPositions) + (4 + 5) * kKeyedPositions;
  struct Marks {
    uint64_t bit[kMaxMarks];
    int count = 0;
  };
  void Gather(Marks* marks, int region, uint64_t number) const {
    marks->bit[marks->count++] = region * region_bits_ + number;
  }
  void SetAll(const Marks& marks) {
    for (int i = 0; i < marks.count; ++i) {
      PrefetchLine(bits_ + (marks.bit[i] >> 6));
    }
    for (int i = 0; i < marks.count; ++i) {
      bits_[marks.bit[i] >> 6] |= uint64_t{1} << (marks.bit[i] & 63);
    }
  }

  // A batch of at least as many codes as the bitmap has small pages (the
  // issued PINs at a run's start) marks bits in most of its pages, and on
  // one thread the system's clearing of each new page then costs more than
  // the marks. The block is put in place on two threads first; marks already
  // made are kept (each word is or-ed with nothing).
  static constexpr size_t kSmallPage = 4096;
  void FaultInOnTwoThreads() {
    auto* words = static_cast<uint64_t*>(storage_.data());
    const size_t per_page = kSmallPage / sizeof(uint64_t);
    const size_t pages = (storage_.size() + kSmallPage - 1) / kSmallPage;
    RunEachOnOwnThread(2, [&](int half) {
      const size_t begin = pages / 2 * static_cast<size_t>(half);
      const size_t end = half == 0 ? pages / 2 : pages;
      for (size_t page = begin; page < end; ++page) {
        __atomic_fetch_or(words + page * per_page, uint64_t{0}, __ATOMIC_RELAXED);
      }
    });
  }

  // A stored code with letters marks other bits, and cannot be located.
  void PrefetchOwn(CodeValue code) const {
    if (FindLetterGroups(code, code_len_).count == 0) Prefetch(code);
  }

  // A decimal code is one digit from codes of its own key and of the keys
  // one bit away only (one digit changes at most one set), so a code whose
  // key is two bits or more from every key kept marks nothing: most issued
  // PINs of a keyed length, which the run's start files by the million.
  bool MarksBits(CodeValue decimal_code) const {
    return marks_bits_[KeyCarriedBy(decimal_code, code_len_)];
  }

  void Mark(CodeValue code) {
    const LetterGroups letters = FindLetterGroups(code, code_len_);
    // A code with a letter group (a PIN from the database) is one digit away
    // only from the decimal codes that replace that letter; with two letters
    // no decimal code comes near it.
    if (letters.count >= 2) return;
    if (letters.count == 1) {
      const CodeValue cleared = code & ~(CodeValue{0xF} << (4 * letters.position));
      for (CodeValue d = 0; d < 10; ++d) {
        const KeyedNumber place =
            KeyedNumberOfCode(cleared | (d << (4 * letters.position)), code_len_);
        if (region_of_[place.key] >= 0) Set(region_of_[place.key], place.number);
      }
      return;
    }
    if (!MarksBits(code)) return;
    Marks marks;
    const KeyedNumber place = KeyedNumberOfCode(code, code_len_);
    const int key = place.key;
    const uint64_t number = place.number;
    const int own = region_of_[key];
    const uint64_t index_unit = trailing_space_;  // weight of set index 1 at position 7
    if (own >= 0) {
      Gather(&marks, own, number);
      // Free digits: the trailing ones and the leading one, any other value.
      for (int g = 0; g < trailing_; ++g) {
        const uint64_t weight = kPowersOfTen[g];
        const uint64_t base = number - Group(code, g) * weight;
        for (unsigned d = 0; d < 10; ++d) {
          if (d != Group(code, g)) Gather(&marks, own, base + d * weight);
        }
      }
      {
        const uint64_t weight = uint64_t{kSetIndexSpace} * index_unit;
        const unsigned lead = Group(code, code_len_ - 1);
        const uint64_t base = number - lead * weight;
        for (unsigned d = 0; d < 10; ++d) {
          if (d != lead) Gather(&marks, own, base + d * weight);
        }
      }
    }
    // Keyed digits: another digit of the same set stays in this key's
    // subspace; a digit of the other set moves to the key with that bit
    // flipped, at the same number but for this position's index.
    for (int p = 0; p < kKeyedPositions; ++p) {
      const uint64_t weight = SetIndexWeight(p) * index_unit;
      const unsigned rank =
          static_cast<unsigned>(PlaceOfDigit(p, Group(code, KeyedGroup(code_len_, p))).rank);
      const uint64_t base = number - rank * weight;
      if (own >= 0) {
        for (unsigned r = 0; r < kDigitsPerSet; ++r) {
          if (r != rank) Gather(&marks, own, base + r * weight);
        }
      }
      const int other = region_of_[key ^ (1u << p)];
      if (other >= 0) {
        for (unsigned r = 0; r < kDigitsPerSet; ++r) Gather(&marks, other, base + r * weight);
      }
    }
    SetAll(marks);
  }

  int code_len_;
  int trailing_;
  uint64_t trailing_space_;
  uint64_t region_bits_;
  int8_t region_of_[kCarriedKeys];
  bool marks_bits_[kCarriedKeys];  // see MarksBits
  LargeZeroedBlock storage_;
  uint64_t* bits_ = nullptr;
};

// Region of each key as codes carry it, in order of first appearance; -1
// for keys not named. Returns the number of regions.
int Regions(const uint8_t* keys, int key_count, int8_t* region_of) {
  for (int k = 0; k < kCarriedKeys; ++k) region_of[k] = -1;
  int regions = 0;
  for (int i = 0; i < key_count; ++i) {
    const int k = CarriedKey(keys[i]);
    if (region_of[k] < 0) region_of[k] = static_cast<int8_t>(regions++);
  }
  return regions;
}

}  // namespace

size_t KeyedBitmapBytes(int code_len, const uint8_t* keys, int key_count) {
  int8_t region_of[kCarriedKeys];
  const uint64_t bits = KeyedSubspaceSize(code_len) * Regions(keys, key_count, region_of);
  return static_cast<size_t>((bits + 63) / 64 * 8);
}

std::unique_ptr<DistanceIndex> MakeKeyedBitmapIndex(int code_len, const uint8_t* keys,
                                                    int key_count, MemoryBudget* budget) {
  int8_t region_of[kCarriedKeys];
  const int regions = Regions(keys, key_count, region_of);
  return std::make_unique<KeyedBitmapIndex>(code_len, region_of, regions, budget);
}

}  // namespace codepregen
