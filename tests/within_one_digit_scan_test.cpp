// The part-pairs index's bucket scan: an entry matches when it equals the
// candidate's above the part and differs in one digit at most within it,
// whichever scan runs, wherever in the bucket the entry lies, and never
// when it lies past the bucket's end.
#include "generation/index/within_one_digit_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "generation/code_value.h"

namespace codepregen {
namespace {

struct Scan {
  const char* name;
  bool (*scan)(const uint8_t*, uint64_t, int, uint32_t, int);
};

std::vector<Scan> Scans() {
  std::vector<Scan> scans = {{"plain", AnyWithinOneDigitPlain}, {"chosen", AnyWithinOneDigit}};
#if defined(CODEPREGEN_AVX2_SCAN)
  if (kScanHasAvx2) scans.push_back({"avx2", AnyWithinOneDigitAvx2});
#endif
  return scans;
}

// |entries| laid out as a bucket of |lane| bytes each, with the padding a
// stretch keeps after its last entry, filled with |fill|.
std::vector<uint8_t> Bucket(const std::vector<uint32_t>& entries, int lane, uint8_t fill) {
  std::vector<uint8_t> bytes(entries.size() * lane + kEntryPadding, fill);
  for (size_t i = 0; i < entries.size(); ++i) {
    for (int b = 0; b < lane; ++b)
      bytes[i * lane + b] = static_cast<uint8_t>(entries[i] >> (8 * b));
  }
  return bytes;
}

bool Expected(const std::vector<uint32_t>& entries, uint32_t wanted, int part_bits) {
  for (uint32_t entry : entries) {
    if ((entry >> part_bits) == (wanted >> part_bits) &&
        DifferingDigits(entry, wanted, part_bits / 4, 2) <= 1) {
      return true;
    }
  }
  return false;
}

// Random buckets of every count up to three vectors and a tail, of both
// lanes and every part width an entry of the lane holds, whose entries are
// near the candidate (one digit of the part changed), equal to it, two
// digits away, or away above the part: every scan answers as a comparison
// of each entry by DifferingDigits does.
TEST(WithinOneDigitScanTest, AnswersAsDifferingDigitsDoes) {
  std::mt19937_64 rng(5);
  for (int lane : {3, 4}) {
    // A part narrower than a word: the scan shifts a word by its width.
    for (int part_digits = 1; part_digits <= 2 * lane && part_digits < 8; ++part_digits) {
      const int part_bits = 4 * part_digits;
      const int width = 8 * lane;
      const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
      for (uint64_t count = 0; count <= 27; ++count) {
        for (int round = 0; round < 40; ++round) {
          const uint32_t wanted = static_cast<uint32_t>(rng()) & mask;
          std::vector<uint32_t> entries;
          for (uint64_t i = 0; i < count; ++i) {
            uint32_t entry = wanted;
            const int changes = static_cast<int>(rng() % 3);
            for (int c = 0; c < changes; ++c) {
              const int group = static_cast<int>(rng() % static_cast<uint64_t>(width / 4));
              entry ^= static_cast<uint32_t>(1 + rng() % 15) << (4 * group);
            }
            entries.push_back(entry & mask);
          }
          const std::vector<uint8_t> bucket = Bucket(entries, lane, 0xA5);
          const bool expected = Expected(entries, wanted, part_bits);
          for (const Scan& s : Scans()) {
            ASSERT_EQ(s.scan(bucket.data(), count, lane, wanted, part_bits), expected)
                << s.name << " lane " << lane << " part " << part_bits << " count " << count;
          }
        }
      }
    }
  }
}

// One entry near the candidate among entries two digits away, at every
// place of buckets of every count: found at each place; the same entry
// just past the bucket's end (the next bucket's first, or the padding) is
// never found.
TEST(WithinOneDigitScanTest, FindsAnEntryAtEveryPlaceAndNoneBeyondTheEnd) {
  for (int lane : {3, 4}) {
    const int part_bits = 8 * lane - 8;
    const uint32_t wanted = lane == 3 ? 0x4A1234u : 0x7B123456u;
    const uint32_t near = wanted ^ 0x30u;   // the lowest digit changed
    const uint32_t far = wanted ^ 0x0330u;  // two digits changed
    for (uint64_t count = 0; count <= 20; ++count) {
      for (uint64_t at = 0; at <= count; ++at) {
        std::vector<uint32_t> entries(count + 1, far);
        entries[at] = near;
        const std::vector<uint8_t> bucket = Bucket(entries, lane, 0);
        for (const Scan& s : Scans()) {
          EXPECT_EQ(s.scan(bucket.data(), count, lane, wanted, part_bits), at < count)
              << s.name << " lane " << lane << " count " << count << " at " << at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace codepregen
