// The three filings of the part-pairs index. A code within one digit of a
// candidate differs from it in at most one of three parts of the digit
// positions, so it agrees with it exactly on the other two. Each code is
// therefore filed three times: once under each pair of parts (the
// filing's key), with the third part (the filing's part) beside it, four
// bits per digit. A key (the pair's digits read as one decimal number) is
// scrambled (KeyScrambler); a full entry is the scrambled key followed by
// the part, and its leading bits are the bucket (part_pairs_shards.h).
//
// A stored code with one letter group (a hexadecimal PIN) is near a
// decimal candidate only where the letter is the differing digit: it is
// filed only in the filing whose part holds the letter, whose key is then
// decimal. Two letters: filed nowhere.
//
// An index whose candidates all carry one of a run's keys files no code
// that none of them can be near (RunKeys): most issued PINs of a keyed
// length.
#pragma once

#include <cstdint>
#include <vector>

#include "generation/code_value.h"
#include "generation/index/key_scrambler.h"
#include "generation/index/part_pairs_shards.h"
#include "generation/keyed_digit_sets.h"

namespace codepregen {
namespace part_pairs {

constexpr int kFilings = 3;

struct Filing {
  int part_first = 0;  // the part kept in the entries: groups part_first ..
  int part_groups = 0;
  int part_bits = 0;  // 4 per digit
  CodeValue part_mask = 0;
  CodeValue below_part = 0;  // the key's groups below the part
  int above_part = 0;        // 4 * (part_first + part_groups)
  int key_bits = 0;          // the key, a decimal number of the other groups
  KeyScrambler scrambler;
  int full_bits = 0;  // key_bits + part_bits: scrambled key and part
  int shard_shift = 0;
  // What Reserve asked for: the least bucket bits, the entries the
  // stretches are sized for.
  int reserved_bits = 0;
  uint64_t reserved_entries = 0;
  Shard shards[kShards];
  std::vector<Stretch> stretches;
};

using Filings = Filing[kFilings];

// Cuts the digit positions of codes of |code_len| digits into three parts,
// lowest groups first, that leave the pairs of parts as many values in the
// run's codes (of |keys|, may be empty) as they can have, and sets up
// |filings| for them, empty.
void ChooseParts(int code_len, const uint8_t* keys, int key_count, Filings& filings);

// The key scrambled, and the part, of |code| in |filing|: bucket and
// entry in one. REQUIRES: the key's groups of |code| are decimal digits,
// and |code| has nothing above its code_len groups.
inline uint64_t FullEntry(CodeValue code, const Filing& filing) {
  const CodeValue key_groups =
      ((code >> filing.above_part) << (4 * filing.part_first)) | (code & filing.below_part);
  const uint64_t key = filing.scrambler.Scramble(DecimalNumber(key_groups));
  return (key << filing.part_bits) | ((code >> (4 * filing.part_first)) & filing.part_mask);
}

// The code of |code_len| digits whose full entry in |filing| is |full|.
CodeValue CodeOfEntry(const Filing& filing, int code_len, uint64_t full);

inline int ShardOf(uint64_t full, const Filing& filing) {
  return static_cast<int>(full >> filing.shard_shift);
}

// The keys of a run whose candidates the index answers for, and which
// stored codes can be near one of them. A candidate carries a run's key; a
// decimal code one digit from it differs from it in one keyed digit at
// most, so carries the same key or one a single bit away, and a code with
// one letter group agrees with it on every digit but the letter's, so
// carries its key in every keyed digit that is not the letter. A stored
// code that fits neither is near no candidate the index is asked about.
struct RunKeys {
  int code_len = 0;
  bool candidate[kCarriedKeys] = {};  // a key of the run
  bool reached[kCarriedKeys] = {};    // a key of the run, or one bit from one

  // REQUIRES: CarriesKey(code_len), key_count > 0.
  RunKeys(int len, const uint8_t* keys, int key_count) : code_len(len) {
    for (int i = 0; i < key_count; ++i) candidate[CarriedKey(keys[i])] = true;
    for (int k = 0; k < kCarriedKeys; ++k) {
      reached[k] = candidate[k];
      for (int p = 0; p < kKeyedPositions; ++p) reached[k] |= candidate[k ^ (1 << p)];
    }
  }

  // REQUIRES: |code|'s code_len groups are decimal digits.
  bool MayMeetDecimal(CodeValue code) const { return reached[KeyCarriedBy(code, code_len)]; }

  // A code whose one letter group is group |letter|: the candidates near
  // it carry the key of its keyed digits, either set at the letter's
  // position when that is keyed.
  bool MayMeetLettered(CodeValue code, int letter) const {
    int key = 0;
    int free_bit = 0;
    for (int p = 0; p < kKeyedPositions; ++p) {
      const int g = KeyedGroup(code_len, p);
      if (g == letter) {
        free_bit = 1 << p;
      } else {
        key |= PlaceOfDigit(p, Group(code, g)).set << p;
      }
    }
    return candidate[key] || candidate[key | free_bit];
  }
};

// The filings |code| (of the groups in |code_mask|) goes into, one bit
// each: all three for a decimal code, the one whose part holds its letter
// for a code with one letter group, none for more letters; none either for
// a code that no candidate of |run| can be near (null: any candidate).
inline unsigned FilingsOf(const Filings& filings, CodeValue code_mask, CodeValue code,
                          const RunKeys* run = nullptr) {
  // A group holds a letter when its value is 10 or more: its top bit and
  // one of the two below it set. One bit per letter group.
  const CodeValue letters =
      (code >> 3) & ((code >> 2) | (code >> 1)) & (0x1111111111111111ull & code_mask);
  if (letters == 0) return run && !run->MayMeetDecimal(code) ? 0 : (1u << kFilings) - 1;
  if ((letters & (letters - 1)) != 0) return 0;
  int position = 0;
  while ((letters >> (4 * position)) != 1) ++position;
  if (run && !run->MayMeetLettered(code, position)) return 0;
  for (int f = 0; f < kFilings; ++f) {
    const Filing& filing = filings[f];
    if (position >= filing.part_first && position < filing.part_first + filing.part_groups) {
      return 1u << f;
    }
  }
  return 0;
}

}  // namespace part_pairs
}  // namespace codepregen
