// The status of a code list file: its counts and the room estimate, which
// must be the check's own estimate for the same records without a database,
// got without comparing the records with each other.
#include "generation/code_list_status.h"

#include <gtest/gtest.h>

#include "generation/code_generators.h"
#include "generation/code_list_file.h"
#include "generation/code_list_verifier.h"
#include "generation/hand_off_record.h"
#include "generation/random_source.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::TempDir;
using test_support::WriteFile;

class CodeListStatusTest : public ::testing::Test {
 protected:
  // Writes |bytes| as the list of |len| and reads its status and its check.
  void Read(int len, const std::string& bytes) {
    const std::string list = CodeListFileName(dir_.path(), len);
    WriteFile(list, bytes);
    std::unique_ptr<NamedLock> lock = SystemPlatform().locks->Open(CodeListLockName(len), list);
    status_ = ReadListStatus(len, list, HandOffRecordName(dir_.path(), len), lock.get(),
                             SystemPlatform().files, kRoomCandidates);
    VerifyRequest request;
    request.CodeLen = len;
    // As many candidates per key as the status drew, which are fewer for
    // many keys.
    if (status_.CandidatesPerKey > 0) request.RoomCandidates = status_.CandidatesPerKey;
    test_support::FakeConsole console;
    check_ = VerifyCodeList(request, list, lock.get(), SystemPlatform().files, &console);
  }
  // |count| codes of |len| digits from a run's generator under |keys| in
  // turn (any key for lengths without one); a record of letters every
  // |damaged_every| records (0: none).
  static std::string List(int len, uint64_t count, std::vector<uint8_t> keys,
                          uint64_t damaged_every = 0) {
    ReproducibleRandom random(nullptr, 77);
    const CodeGenerator generate = GeneratorsByLength(len);
    std::string bytes;
    for (uint64_t i = 0; i < count; ++i) {
      if (damaged_every && i % damaged_every == damaged_every - 1) {
        bytes += std::string(static_cast<size_t>(len), 'x') + '\0';
        continue;
      }
      bytes += CodeToText(generate(random, keys[i % keys.size()]), len) + '\0';
    }
    return bytes;
  }

  TempDir dir_;
  ListStatus status_;
  VerifyReport check_;
};

// Keys 0 to |count| - 1.
std::vector<uint8_t> FirstKeys(int count) {
  std::vector<uint8_t> keys;
  for (int key = 0; key < count; ++key) keys.push_back(static_cast<uint8_t>(key));
  return keys;
}

TEST_F(CodeListStatusTest, CountsAndRoomAreTheChecksWithoutADatabase) {
  const struct {
    int len;
    uint64_t records;
    std::vector<uint8_t> keys;
    uint64_t damaged_every;
  } cases[] = {
      {5, 0, {0}, 0},        // an empty list: all candidates free
      {5, 3000, {0}, 0},     // most of the space taken
      {6, 20000, {0}, 97},   // damaged records counted, not looked up
      {8, 5000, {3, 5}, 0},  // two keys: candidates under those two
      {10, 40000, {1, 2, 64}, 501},
      {14, 1000, {127}, 0},
      // Many keys: fewer candidates under each, none more in all.
      {9, 4000, FirstKeys(40), 0},
      {12, 3000, FirstKeys(128), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.len) + " digits, " + std::to_string(c.records) + " records");
    Read(c.len, List(c.len, c.records, c.keys, c.damaged_every));
    EXPECT_EQ(status_.Records, c.records);
    EXPECT_EQ(status_.Records, check_.Records);
    EXPECT_EQ(status_.Malformed, check_.Violations[kRuleFormat]);
    if (c.damaged_every) {
      EXPECT_GT(status_.Malformed, 0u);
    }
    EXPECT_EQ(status_.KeysCounted, c.len >= 8);
    for (int key = 0; key < kCarriedKeys; ++key) {
      EXPECT_EQ(status_.RecordsPerKey[key], check_.RecordsPerKey[key]) << "key " << key;
    }
    EXPECT_EQ(status_.CandidatesDrawn, check_.CandidatesDrawn);
    EXPECT_EQ(status_.CandidatesFree, check_.CandidatesFree);
    EXPECT_EQ(status_.Room, check_.Room);
    ASSERT_EQ(status_.RoomPerKey.size(), check_.RoomPerKey.size());
    for (size_t i = 0; i < status_.RoomPerKey.size(); ++i) {
      EXPECT_EQ(status_.RoomPerKey[i].key, check_.RoomPerKey[i].key);
      EXPECT_EQ(status_.RoomPerKey[i].free, check_.RoomPerKey[i].free);
      EXPECT_EQ(status_.RoomPerKey[i].room, check_.RoomPerKey[i].room);
    }
    // The candidates of a keyed length are drawn under each key the records
    // carry.
    uint64_t keys = 0;
    for (int key = 0; key < kCarriedKeys; ++key) keys += status_.RecordsPerKey[key] > 0 ? 1 : 0;
    if (c.len < 8) {
      EXPECT_EQ(status_.CandidatesDrawn, kRoomCandidates);
    } else {
      EXPECT_EQ(status_.CandidatesPerKey,
                std::min(kRoomCandidates, kStatusCandidatesAtMost / keys));
      EXPECT_EQ(status_.CandidatesDrawn, status_.CandidatesPerKey * keys);
      EXPECT_LE(status_.CandidatesDrawn, kStatusCandidatesAtMost);
    }
    // A small space that the records fill in part: some candidates taken.
    if (c.len <= 6 && c.records > 0) {
      EXPECT_LT(status_.CandidatesFree, status_.CandidatesDrawn);
    }
    EXPECT_EQ(status_.Handed, 0u);
    EXPECT_EQ(status_.Remaining(), c.records);
  }
}

}  // namespace
}  // namespace codepregen
