// The look-ups of the neighbour-length test must give the answers of the
// plain substring scans over the PIN lists.
#include "generation/neighbour_pins.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace codepregen {
namespace {

// True means the candidate passes that test, false that a PIN stands in its way.
struct Answers {
  bool no_shorter_inside;
  bool not_inside_longer;
};

// Both ways of answering, which must agree, and the answer.
Answers Ask(const NeighbourPins& pins, CodeValue candidate) {
  // The scans are the reference. The comparisons below are EXPECT, not ASSERT, because a fatal
  // assertion cannot return from a function that has a result.
  Answers scan{pins.NoShorterPinInsideByScan(candidate), pins.NotInsideLongerPinByScan(candidate)};
  EXPECT_EQ(pins.NoShorterPinInside(candidate), scan.no_shorter_inside) << std::hex << candidate;
  EXPECT_EQ(pins.NotInsideLongerPin(candidate), scan.not_inside_longer) << std::hex << candidate;
  return scan;
}

// The expected answers are written out by hand, so a mistake shared by the scans and the look-ups
// still shows. Six digits make five and seven the usual lengths of the two lists.
TEST(NeighbourPinsTest, CasesOfSixDigitCodes) {
  struct Case {
    const char* what;
    // Other lengths count too: "345" lies inside 123456, and so does "123456" itself, since an
    // equal text is inside.
    std::vector<std::string> shorter;
    std::vector<std::string> longer;
    // One digit per four bits. The length 6 given to NeighbourPins is what makes 0x001234 read as
    // 001234 and not as 1234.
    CodeValue candidate;
    bool no_shorter_inside;
    bool not_inside_longer;
  } cases[] = {
      {"shorter PIN equal to the last five digits", {"11111", "23456"}, {}, 0x123456, false, true},
      {"shorter PIN equal to the first five digits", {"12345"}, {}, 0x123456, false, true},
      {"shorter PIN that matches only with a gap", {"12456", "13456"}, {}, 0x123456, true, true},
      {"longer PIN with a digit in front", {}, {"9123456"}, 0x123456, true, false},
      {"longer PIN with a digit behind", {}, {"1234569"}, 0x123456, true, false},
      {"longer PIN that differs in one digit", {}, {"1234466", "0123457"}, 0x123456, true, true},
      {"leading zeros are part of the text", {"01234"}, {"5001234"}, 0x001234, false, false},
      {"without the leading zeros nothing matches", {"12340"}, {"0112345"}, 0x001234, true, true},
      {"an empty entry never occurs", {""}, {""}, 0x123456, true, true},
      {"entries of other lengths",
       {"345", "9", "123456", "1234567"},
       {"77123456", "12345", "123456"},
       0x123456,
       false,
       false},
      {"entries of other lengths that do not occur",
       {"354", "8", "123457"},
       {"7712356", "12345", "124456"},
       0x123456,
       true,
       true},
      {"letters never match digits",
       {"2345a", "a3456"},
       {"1a34567", "91234b6"},
       0x123456,
       true,
       true},
      {"both lists empty", {}, {}, 0x000000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NeighbourPins pins(6, c.shorter, c.longer);
    Answers got = Ask(pins, c.candidate);
    EXPECT_EQ(got.no_shorter_inside, c.no_shorter_inside);
    EXPECT_EQ(got.not_inside_longer, c.not_inside_longer);
  }
}

// Draws repeatable texts from one seeded generator; each call advances it, so adding or reordering
// calls changes all the texts that follow.
class TextMaker {
 public:
  explicit TextMaker(uint64_t seed) : rng_(seed) {}
  // n must not be zero, as it is the divisor.
  size_t Below(size_t n) { return static_cast<size_t>(rng_() % n); }
  std::string Digits(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('0' + Below(10));
    return text;
  }
  // Now and then a letter or another digit in place of one digit.
  std::string Damage(std::string text) {
    // Four of the 14 characters are not digits; ':' is the one that follows '9' in ASCII. A drawn
    // digit may equal the one it replaces, leaving the text unchanged.
    if (!text.empty() && Below(6) == 0) text[Below(text.size())] = "abf:0123456789"[Below(14)];
    return text;
  }

 private:
  std::mt19937_64 rng_;
};

// Random lists, mostly of the usual lengths but with other lengths, empty
// entries and letters; the entries are cut from or put around half of the
// candidates, so that about half of them fail.
TEST(NeighbourPinsTest, LookUpsAgreeWithTheScansForEveryLength) {
  for (int len = kMinCodeLen; len <= kMaxCodeLen; ++len) {
    SCOPED_TRACE(len);
    const size_t n = static_cast<size_t>(len);
    TextMaker maker(static_cast<uint64_t>(len) * 31);
    std::vector<std::string> candidates;
    for (int i = 0; i < 400; ++i) candidates.push_back(maker.Digits(n));

    std::vector<std::string> shorter, longer;
    for (int i = 0; i < 300; ++i) {
      // Only the first 200 candidates lend their digits to the lists; the other 200 can match only
      // by coincidence.
      const std::string& c = candidates[maker.Below(candidates.size() / 2)];
      switch (maker.Below(6)) {
        case 0:
          // Lengths n - 4 to n + 2, so some entries are too long to fit inside a candidate.
          shorter.push_back(maker.Digits(n - 4 + maker.Below(7)));
          break;
        case 1: {  // a piece of a candidate, four digits or longer
          size_t start = maker.Below(n - 3);
          // The piece never runs past the end: with n = 6, start is 0 to 2, and start 2 leaves
          // Below(1), so exactly the last four digits. The smallest argument Below gets here is 1.
          shorter.push_back(c.substr(start, 4 + maker.Below(n - start - 3)));
          break;
        }
        default:
          // Drops either the last digit or the first, the two places where a text of n - 1 digits
          // fits.
          shorter.push_back(maker.Damage(c.substr(maker.Below(2), n - 1)));
      }
      switch (maker.Below(6)) {
        case 0:
          longer.push_back(maker.Digits(n + maker.Below(4)));
          break;
        case 1:  // a candidate inside a longer text
          // Both added parts may be empty, which leaves the candidate itself as an entry.
          longer.push_back(maker.Digits(maker.Below(3)) + c + maker.Digits(maker.Below(3)));
          break;
        case 2:
          // At most n digits, possibly none: such an entry can contain a candidate only by being
          // equal to it.
          longer.push_back(maker.Digits(maker.Below(n + 1)));
          break;
        default:
          longer.push_back(maker.Damage(maker.Below(2) ? "1" + c : c + "2"));
      }
    }
    // An ordinary substring search finds an empty text everywhere, so an entry like this would
    // fail every candidate if it were not passed over.
    shorter.push_back("");
    longer.push_back("");
    NeighbourPins pins(len, shorter, longer);
    int shorter_inside = 0, inside_longer = 0;
    for (const std::string& text : candidates) {
      Answers got = Ask(pins, CodeFromText(text));
      shorter_inside += !got.no_shorter_inside;
      inside_longer += !got.not_inside_longer;
    }
    // Agreement proves little if one answer hardly occurs, so each answer must come up for more
    // than 40 of the 400 candidates in both tests.
    EXPECT_GT(shorter_inside, 40);
    EXPECT_LT(shorter_inside, 360);
    EXPECT_GT(inside_longer, 40);
    EXPECT_LT(inside_longer, 360);
  }
}

}  // namespace
}  // namespace codepregen
