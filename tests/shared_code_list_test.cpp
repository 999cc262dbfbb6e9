// Two generator processes of one length sharing a code list file, played in
// one test process: each has its own table, index and share of the file
// (SharedCodeList) and its own handle on the lock, and they append in turns
// as the status lines of two runs would.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "generation/code_generators.h"
#include "generation/code_list_file.h"
#include "generation/index/block_hash_index.h"
#include "generation/index/choose_distance_index.h"
#include "generation/index/keyed_bitmap_index.h"
#include "generation/index/part_pairs_index.h"
#include "generation/index/whole_space_bitmap_index.h"
#include "generation/key_list.h"
#include "generation/random_source.h"
#include "platform/failure.h"
#include "tests/failure_of.h"
#include "tests/file_system_wrapper.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::CloseCodes;
using test_support::FakeConsole;
using test_support::ReadFile;
using test_support::RecordCodes;
using test_support::TempDir;
using test_support::WriteFile;

std::string Record(CodeValue code, int len) { return CodeToText(code, len) + std::string(1, '\0'); }

// One generator process: its table (the sentinel first), its index, its lock
// handle and its share of the file. The table forgets written codes past
// |kept| of them, when its index lets it.
struct Generator {
  Generator(const std::string& file, int len, FileSystem* files, uint32_t kept)
      : lock(SystemPlatform().locks->Open(CodeListLockName(len), file)),
        list(file, len, lock.get(), files, &console) {
    table.SetCapacity(kCodeTableStep);
    table.SetWrittenCodesKept(kept);
    table.Append(0);
  }
  // Loads the file and starts generating, as a run does.
  void Start() {
    list.Load(&table);
    table.MarkWritten();
  }
  AppendCounts Append(SharedCodeList::Others others = SharedCodeList::Others::kTakeIn) {
    AppendCounts counts;
    list.Append(&table, others, &counts);
    return counts;
  }

  FakeConsole console;
  std::unique_ptr<NamedLock> lock;
  SharedCodeList list;
  CodeTable table;
};

// Each case runs twice: with tables that keep every code they have written,
// as small runs do, and with tables that forget them at once, as a long
// run's does. Nothing in the file may tell the two apart.
class SharedCodeListTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  std::string File(int len) const { return CodeListFileName(dir_.path(), len); }
  uint32_t Kept() const { return GetParam(); }

  TempDir dir_;
  test_support::SmallDisk files_{SystemPlatform().files};
};

TEST_P(SharedCodeListTest, OthersRecordsAreTakenInAndPendingCodesNearThemAreDropped) {
  Generator a(File(5), 5, &files_, Kept());
  Generator b(File(5), 5, &files_, Kept());
  for (Generator* g : {&a, &b}) {
    g->table.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(5)));
    g->Start();
  }
  a.table.Append(0x12345);
  a.table.Append(0x67890);
  b.table.Append(0x12346);  // one digit from a's first
  b.table.Append(0x12345);  // a's first again
  b.table.Append(0x55555);
  b.table.Append(0x67811);  // two digits from a's second: kept
  EXPECT_EQ(a.Append().written, 2u);

  const AppendCounts counts = b.Append();
  EXPECT_EQ(counts.taken_in, 2u);
  EXPECT_EQ(counts.dropped, 2u);
  EXPECT_EQ(counts.written, 2u);
  EXPECT_EQ(ReadFile(File(5)),
            Record(0x12345, 5) + Record(0x67890, 5) + Record(0x55555, 5) + Record(0x67811, 5));
  // a's codes keep b's later ones away, and count as known codes.
  EXPECT_FALSE(b.table.IsDistinctCode(0x12347, 5));
  EXPECT_EQ(b.table.CodeCount(), 1u + 4 + 2);
  EXPECT_FALSE(b.list.HasPending(b.table));
  EXPECT_EQ(b.list.KnownRecords(), 4u);

  // a reads only what b appended, not the whole file again.
  a.table.Append(0x99999);
  files_.bytes_read = 0;
  const AppendCounts second = a.Append();
  EXPECT_EQ(second.taken_in, 2u);
  EXPECT_EQ(second.dropped, 0u);
  EXPECT_EQ(files_.bytes_read, 2u * 6);
  EXPECT_EQ(CloseCodes(RecordCodes(ReadFile(File(5)), 5), 5), 0);
  EXPECT_EQ(a.list.KnownRecords(), 5u);
}

// Codes of |len| digits for the second process, each at least two digits
// from the others and from the first process's: random digits, or with
// |key| the codes a run under that key draws, the only candidates an index
// made for a run's keys answers.
std::vector<CodeValue> DistinctCodes(std::mt19937_64& random, int len, size_t count,
                                     CodeTable* table, const uint8_t* key = nullptr) {
  std::vector<CodeValue> codes;
  ReproducibleRandom draws(nullptr, static_cast<uint32_t>(random()));
  const CodeGenerator generate = GeneratorsByLength(len);
  while (codes.size() < count) {
    CodeValue code = 0;
    if (key) {
      code = generate(draws, *key);
    } else {
      for (int i = 0; i < len; ++i) code = code << 4 | random() % 10;
    }
    if (!table->IsDistinctCode(code, len)) continue;
    table->Append(code);
    codes.push_back(code);
  }
  return codes;
}

TEST_P(SharedCodeListTest, EveryIndexFindsTheOthersCodesThatComeNearPendingOnes) {
  enum class Index {
    kNone,
    kWholeSpaceBitmap,
    kBlockHash,
    kKeyedBitmap,
    kPartPairs,
    kRunPartPairs
  };
  const struct Case {
    const char* name;
    int len;
    Index index;
  } cases[] = {
      {"5 digits, plain scan", 5, Index::kNone},
      {"7 digits, whole-space bitmap", 7, Index::kWholeSpaceBitmap},
      {"11 digits, hash index", 11, Index::kBlockHash},
      // The others' codes carry any key; the index keeps bits for key 1 only.
      {"10 digits, keyed bitmap", 10, Index::kKeyedBitmap},
      {"12 digits, part-pairs index", 12, Index::kPartPairs},
      // Files none of the others' codes whose key is two bits or more from 1,
      // and is asked about each of them.
      {"14 digits, a run's part-pairs index", 14, Index::kRunPartPairs},
      {"14 digits, part-pairs index", 14, Index::kPartPairs},
  };
  const KeyList keys = ParseGenKeys("1");
  std::mt19937_64 random(2024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = CodeListFileName(dir.path(), c.len);
    Generator a(file, c.len, &files_, Kept());
    Generator b(file, c.len, &files_, Kept());
    for (Generator* g : {&a, &b}) {
      switch (c.index) {
        case Index::kNone:
          break;
        case Index::kWholeSpaceBitmap:
          g->table.UseIndex(MakeWholeSpaceBitmapIndex(c.len));
          break;
        case Index::kBlockHash:
          g->table.UseIndex(MakeBlockHashIndex(c.len));
          break;
        case Index::kKeyedBitmap:
          g->table.UseIndex(MakeKeyedBitmapIndex(c.len, keys.KeyTable, keys.KeyCount));
          break;
        case Index::kPartPairs:
          g->table.UseIndex(MakePartPairsIndex(c.len, keys.KeyTable, keys.KeyCount));
          break;
        case Index::kRunPartPairs:
          g->table.UseIndex(MakeRunPartPairsIndex(c.len, keys.KeyTable, keys.KeyCount));
          break;
      }
      g->Start();
    }
    const bool keyed_index = c.index == Index::kKeyedBitmap || c.index == Index::kPartPairs ||
                             c.index == Index::kRunPartPairs;
    const std::vector<CodeValue> mine =
        DistinctCodes(random, c.len, 1500, &b.table, keyed_index ? &keys.KeyTable[0] : nullptr);
    // The other process's codes: a third equal to or one digit from one of
    // b's, the rest anywhere.
    std::vector<CodeValue> theirs;
    for (int i = 0; i < 1500; ++i) {
      CodeValue code = 0;
      for (int d = 0; d < c.len; ++d) code = code << 4 | random() % 10;
      if (i % 3 == 0) {
        code = mine[random() % mine.size()];
        const int position = static_cast<int>(random() % c.len);
        code = (code & ~(CodeValue{0xF} << (4 * position))) |
               (CodeValue{random() % 10} << (4 * position));
      }
      a.table.Append(code);
      theirs.push_back(code);
    }
    a.Append();
    size_t near = 0;
    std::vector<CodeValue> kept;
    for (CodeValue code : mine) {
      const bool close = std::any_of(theirs.begin(), theirs.end(), [&](CodeValue other) {
        return DifferingDigits(code, other, c.len, 2) < 2;
      });
      near += close;
      if (!close) kept.push_back(code);
    }
    ASSERT_GT(near, 350u);
    const AppendCounts counts = b.Append();
    EXPECT_EQ(counts.dropped, near);
    EXPECT_EQ(counts.taken_in, theirs.size());
    EXPECT_EQ(counts.written, kept.size());
    const std::vector<CodeValue> records = RecordCodes(ReadFile(file), c.len);
    ASSERT_EQ(records.size(), theirs.size() + kept.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), records.begin() + theirs.size()));
  }
}

TEST_P(SharedCodeListTest, TheLastAppendComparesWithOthersCodesWithoutTakingThemIn) {
  Generator a(File(6), 6, &files_, Kept());
  Generator b(File(6), 6, &files_, Kept());
  for (Generator* g : {&a, &b}) {
    g->table.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(6)));
    g->Start();
  }
  a.table.Append(0x123456);
  a.Append();
  b.table.Append(0x123457);
  b.table.Append(0x888888);
  const uint32_t count = b.table.CodeCount();
  const AppendCounts counts = b.Append(SharedCodeList::Others::kOnlyCompare);
  EXPECT_EQ(counts.dropped, 1u);
  EXPECT_EQ(counts.taken_in, 0u);
  EXPECT_EQ(b.table.CodeCount(), count);
  EXPECT_EQ(ReadFile(File(6)), Record(0x123456, 6) + Record(0x888888, 6));
}

TEST_P(SharedCodeListTest, AFileCutBelowWhatTheProcessKnewIsSaidSoAndReadAgainAsOthers) {
  std::string bytes;
  for (CodeValue code : {0x11111, 0x22222, 0x33333, 0x44444, 0x55555}) bytes += Record(code, 5);
  WriteFile(File(5), bytes);
  Generator a(File(5), 5, &files_, Kept());
  a.table.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(5)));
  a.Start();
  a.table.Append(0x67890);
  a.table.Append(0x13579);
  // Another member cuts the file to two records; a generator that loaded
  // the cut file appends a code next to one of a's.
  std::filesystem::resize_file(File(5), 2 * 6);
  WriteFile(File(5), ReadFile(File(5)) + Record(0x67891, 5));

  const AppendCounts counts = a.Append();
  EXPECT_EQ(counts.missing, 2u);
  EXPECT_EQ(counts.dropped, 1u);
  EXPECT_EQ(a.console.lines, std::vector<std::string>({
                                 "Opening pregenerated codes file " + File(5),
                                 "Buffer length=65536",
                                 "Reading 5 previosly pregenerated codes",
                                 "Файл кодов " + File(5) +
                                     " укоротился: записей в нём 3, этим процессом прочитано или "
                                     "записано 5, пропало не менее 2",
                             }));
  EXPECT_EQ(ReadFile(File(5)),
            Record(0x11111, 5) + Record(0x22222, 5) + Record(0x67891, 5) + Record(0x13579, 5));
  EXPECT_EQ(a.list.KnownRecords(), 4u);
}

TEST_P(SharedCodeListTest, CodesAFullDiskLeftUnsavedGoInLaterOnceAndNeverOnesNearOthers) {
  Generator a(File(5), 5, &files_, Kept());
  Generator b(File(5), 5, &files_, Kept());
  for (Generator* g : {&a, &b}) {
    g->table.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(5)));
    g->Start();
  }
  // a's codes p0 to p9, two digits apart from each other.
  std::vector<CodeValue> p;
  for (CodeValue i = 0; i < 10; ++i) {
    p.push_back(0x10000 * (i + 1 == 10 ? 0 : i + 1) + 0x1100 * i + 0x22);
    a.table.Append(p.back());
  }
  ASSERT_EQ(CloseCodes(p, 5), 0);
  // b appends three codes, one next to p2 and one next to p7.
  for (CodeValue code : {p[2] ^ 0x1, p[7] ^ 0x1, CodeValue{0x99999}}) b.table.Append(code);
  b.Append();

  files_.room = 4 * 6 + 3;  // room for four records and a piece of one
  AppendCounts counts;
  EXPECT_EQ(FailureOf([&] { a.list.Append(&a.table, SharedCodeList::Others::kTakeIn, &counts); }),
            "OsFailure: Не удалось записать в файл кодов " + File(5) + ": No space left on device");
  EXPECT_EQ(counts.taken_in, 3u);
  EXPECT_EQ(counts.dropped, 2u);
  EXPECT_EQ(counts.written, 4u);
  EXPECT_EQ(a.list.PendingCount(a.table), 4u);  // p5, p6, p8, p9
  // A table that forgets holds what it has still to write, from p5 on.
  EXPECT_EQ(a.table.FirstHeld(), Kept() == 1 ? 1u + 5 : 0u);
  files_.room = SIZE_MAX;

  a.table.Append(0x24680);
  b.table.Append(p[8] ^ 0x10);
  b.Append();
  counts = a.Append();
  EXPECT_EQ(counts.dropped, 1u);  // p8
  EXPECT_EQ(counts.written, 4u);  // p5, p6, p9 and the new one
  EXPECT_FALSE(a.list.HasPending(a.table));
  std::string expected = Record(p[2] ^ 0x1, 5) + Record(p[7] ^ 0x1, 5) + Record(0x99999, 5);
  for (int i : {0, 1, 3, 4}) expected += Record(p[i], 5);
  expected += Record(p[8] ^ 0x10, 5);
  for (int i : {5, 6, 9}) expected += Record(p[i], 5);
  expected += Record(0x24680, 5);
  EXPECT_EQ(ReadFile(File(5)), expected);
  EXPECT_EQ(CloseCodes(RecordCodes(expected, 5), 5), 0);
}

// A record of others' that is no code is near no code: a member's junk, or
// the zero bytes of a file made sparse, must not keep every other run from
// saving its codes.
TEST_P(SharedCodeListTest, OthersRecordsThatAreNoCodeAreSkippedCountedAndTheFirstNamed) {
  const struct {
    const char* what;
    std::string record;  // 6 bytes
    std::string shown;
  } cases[] = {
      {"a letter", std::string("12x45\0", 6), "12x45"},
      {"terminal controls", std::string("\x1b]0;P\x07", 6), "\\x1b]0;P\\x07"},
      {"zero bytes of a sparse file", std::string(6, '\0'), "\\x00\\x00\\x00\\x00\\x00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(File(5), Record(0x11111, 5));
    Generator a(File(5), 5, &files_, Kept());
    a.Start();
    a.console.lines.clear();
    a.table.Append(0x54321);
    a.table.Append(0x98765);
    // Theirs: the damage, a code near a's first pending one, the damage again.
    std::string bytes = ReadFile(File(5)) + c.record + Record(0x54320, 5) + c.record;
    WriteFile(File(5), bytes);
    AppendCounts counts = a.Append();
    EXPECT_EQ(counts.damaged, 2u);
    EXPECT_EQ(counts.taken_in, 1u);
    EXPECT_EQ(counts.dropped, 1u);
    EXPECT_EQ(counts.written, 1u);
    bytes += Record(0x98765, 5);
    EXPECT_EQ(ReadFile(File(5)), bytes);
    EXPECT_FALSE(a.list.HasPending(a.table));
    EXPECT_FALSE(a.table.IsDistinctCode(0x54320, 5));  // theirs, taken in
    const std::string named = "Запись 2 файла кодов " + File(5) + " повреждена ('" + c.shown +
                              "') и пропущена: это не код; другие такие записи только "
                              "считаются (записи считаются с 1, как в проверке codepregen 5 "
                              "/verify)";
    EXPECT_EQ(a.console.lines, std::vector<std::string>{named});
    // Later damage is counted, not named again; the last append skips it
    // the same way.
    a.table.Append(0x24680);
    bytes += c.record;
    WriteFile(File(5), bytes);
    counts = a.Append(SharedCodeList::Others::kOnlyCompare);
    EXPECT_EQ(counts.damaged, 1u);
    EXPECT_EQ(counts.written, 1u);
    EXPECT_EQ(ReadFile(File(5)), bytes + Record(0x24680, 5));
    EXPECT_EQ(a.console.lines.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(WrittenCodes, SharedCodeListTest, ::testing::Values(kWrittenCodesKept, 1u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return info.param == 1 ? std::string("Forgotten") : std::string("Kept");
                         });

}  // namespace
}  // namespace codepregen
