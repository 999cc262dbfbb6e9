#include "generation/generation_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <new>
#include <unordered_set>

#include "generation/code_list_file.h"
#include "generation/index/choose_distance_index.h"
#include "generation/key_list.h"
#include "generation/keyed_digit_sets.h"
#include "generation/room_estimate.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"
#include "tests/file_system_wrapper.h"
#include "tests/platform_fixture.h"
#include "tests/scripted_sources.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::FakeClock;
using test_support::FakeConsole;
using test_support::FakeMessageBoxes;
using test_support::FakeProcess;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Reads a code list file back as values, checking every record is whole.
std::vector<CodeValue> FileCodes(const std::string& path, int len) {
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(test_support::RecordProblem(bytes, len), "");
  return test_support::RecordCodes(bytes, len);
}

// Every code at least two digits from every other, and from the sentinel.
void ExpectSpread(std::vector<CodeValue> codes, int len) {
  codes.push_back(0);
  EXPECT_EQ(test_support::CloseCodes(codes, len), 0);
}

test_support::StatusFields StatusOf(const std::string& line) {
  test_support::StatusFields fields;
  EXPECT_TRUE(test_support::ReadStatusLine(line, &fields)) << line;
  return fields;
}

class GenerationRunTest : public test_support::FakePlatformTest {
 protected:
  GenerationRunTest() {
    state_.Codes = CodeTable(platform_.budget);
    state_.Codes.SetCapacity(65536);
    state_.Codes.Append(0);
    console_.input.push_back("");  // the operator's Enter at the end
  }
  void Run(int len, const std::string& keys, uint32_t seed_ms = 0) {
    state_.CodeLen = len;
    state_.GenKeys = keys;
    state_.CodeFileName = CodeListFileName(dir_.path(), len);
    clock_.utc.millisecond = static_cast<int>(seed_ms);
    ReproducibleRandom random(&clock_);
    result_ = GenerateCodes(state_, platform_, random);
  }
  std::vector<std::string> StatusLines() const {
    return test_support::StatusLinesOf(console_.lines);
  }

  ProcessState state_;
  GenerationResult result_;
};

TEST_F(GenerationRunTest, SaturatedSpaceStopsAfter1001RejectionsWithALastReport) {
  // Every 5-digit code is one digit from a code ending in 0.
  std::string bytes;
  for (int i = 0; i < 10000; ++i) {
    bytes += CodeToText(static_cast<CodeValue>(i / 1000) << 16 | (i / 100 % 10) << 12 |
                            (i / 10 % 10) << 8 | (i % 10) << 4,
                        5);
    bytes += '\0';
  }
  WriteFile(dir_.File("Codes5.lst"), bytes);
  Run(5, "1");
  EXPECT_EQ(console_.lines, (std::vector<std::string>{
                                "Opening pregenerated codes file " + dir_.File("Codes5.lst"),
                                "Buffer length=65536",
                                "Reading 10000 previosly pregenerated codes",
                                "Existing codes 10001. Starting generation...",
                                "  Date  |  Time  |  Codes |  Err100  !  Err1000",
                                "00.00.00 00:00:00    10001     0.000     0.000",
                                "Stopped. ",
                            }));
  EXPECT_EQ(ReadFile(dir_.File("Codes5.lst")), bytes) << "nothing pending: file untouched";
  EXPECT_EQ(console_.reads, 1) << "waits for Enter";
}

TEST_F(GenerationRunTest, AStopRequestEndsTheLoopWithALastReportAndNoWaitForEnter) {
  test_support::FakeStopSignals stop;
  stop.console = &console_;
  platform_.stop = &stop;
  // The clock is read once before the loop and once per accepted code; it
  // never moves, so no report comes before the request.
  int reads = 0;
  clock_.on_tick = [&] {
    if (++reads == 400) stop.request = kExitTerminate;
  };
  Run(10, "1");

  const std::vector<std::string> status = StatusLines();
  ASSERT_EQ(status.size(), 1u) << "the last report";
  const uint32_t count = state_.Codes.CodeCount();
  EXPECT_EQ(StatusOf(status[0]).count, count);
  // The sentinel and 399 codes: the request came as the 399th was stored,
  // and the loop ended right after it.
  EXPECT_EQ(count, 400u);
  // Every accepted code is in the file.
  std::vector<CodeValue> codes = FileCodes(dir_.File("Codes10.lst"), 10);
  ASSERT_EQ(codes.size() + 1, count);
  for (uint32_t i = 1; i < count; ++i) ASSERT_EQ(codes[i - 1], state_.Codes[i]) << i;
  EXPECT_EQ(console_.lines.back(), "Stopped. ");
  EXPECT_EQ(console_.reads, 0) << "no wait for Enter";
  // At once while waiting for the lock and loading (before any line of the
  // file's), only noted while generating, at once again when all is saved.
  EXPECT_EQ(stop.modes, (std::vector<std::string>{"at once", "defer after Buffer length=65536",
                                                  "at once after Stopped. "}));
}

// A run in a folder of its own, with the sentinel in its table and Enter
// typed for its end, for tests that make several.
struct SeparateRun {
  SeparateRun(FakeMessageBoxes* boxes, FakeClock* clock, int len, const std::string& keys)
      : process(dir.path()),
        platform(test_support::MixedPlatform(&console, boxes, clock, &process)) {
    platform.budget = &budget;
    console.input.push_back("");
    state.Codes = CodeTable(&budget);
    state.Codes.SetCapacity(65536);
    state.Codes.Append(0);
    state.CodeLen = len;
    state.GenKeys = keys;
    state.CodeFileName = CodeListFileName(dir.path(), len);
  }

  TempDir dir;
  FakeConsole console;
  FakeProcess process;
  MemoryBudget budget;
  Platform platform;
  ProcessState state;
};

TEST_F(GenerationRunTest, RunsToSaturationWithEveryCodeInTheFile) {
  for (uint32_t seed = 0; seed < 4; ++seed) {
    SCOPED_TRACE(seed);
    SeparateRun run(&boxes_, &clock_, 5, "0");
    TempDir& dir = run.dir;
    FakeConsole& console = run.console;
    Platform& platform = run.platform;
    ProcessState& state = run.state;
    clock_.utc.millisecond = static_cast<int>(seed);
    ReproducibleRandom random(&clock_);
    GenerateCodes(state, platform, random);

    std::vector<CodeValue> codes = FileCodes(dir.File("Codes5.lst"), 5);
    ASSERT_EQ(codes.size() + 1, state.Codes.CodeCount());
    for (size_t i = 0; i < codes.size(); ++i) ASSERT_EQ(codes[i], state.Codes[i + 1]);
    ExpectSpread(codes, 5);
    // A saturated 5-digit space holds several thousand codes.
    EXPECT_GT(codes.size(), 4000u);
    ASSERT_EQ(console.lines.back(), "Stopped. ");
    EXPECT_EQ(StatusOf(console.lines[console.lines.size() - 2]).count, state.Codes.CodeCount());
  }
}

// A long run's table forgets the codes it has written; the run must not
// differ in anything the operator or the file sees, but the buffer it needs.
TEST_F(GenerationRunTest, ARunThatForgetsWrittenCodesWritesTheSameFile) {
  std::string files[2];
  std::vector<std::string> status[2];
  for (int forget = 0; forget < 2; ++forget) {
    SCOPED_TRACE(forget);
    FakeClock clock;
    clock.step = 10;  // a report about every 3000 codes
    SeparateRun run(&boxes_, &clock, 7, "1");
    if (forget) run.state.Codes.SetWrittenCodesKept(1);
    ReproducibleRandom random(&clock);
    const GenerationResult result = GenerateCodes(run.state, run.platform, random);
    EXPECT_EQ(result.end, GenerationEnd::kSaturated);
    EXPECT_EQ(result.unsaved, 0u);
    files[forget] = ReadFile(run.dir.File("Codes7.lst"));
    status[forget] = test_support::StatusLinesOf(run.console.lines);
    const std::vector<CodeValue> codes = FileCodes(run.dir.File("Codes7.lst"), 7);
    EXPECT_EQ(codes.size() + 1, run.state.Codes.CodeCount());
    // Past the first table's 65536 slots, in which a table that forgets
    // keeps all it has still to write.
    EXPECT_GT(codes.size(), 3u * 65536);
    if (forget) {
      EXPECT_EQ(run.state.Codes.FirstHeld(), run.state.Codes.CodeCount());
      EXPECT_EQ(run.state.Codes.Capacity() - run.state.Codes.FirstHeld(), 65536u);
      EXPECT_FALSE(run.console.HasLine("Buffer resized"));
    }
  }
  EXPECT_TRUE(files[0] == files[1]) << "the same seed must give the same codes";
  EXPECT_EQ(status[0], status[1]);
  ExpectSpread(test_support::RecordCodes(files[1], 7), 7);
}

TEST_F(GenerationRunTest, EndingByTheFastAverageStillAppendsThePendingCodes) {
  // Each code comes after 600 rejected candidates (the sentinel itself), so
  // the fast average passes 500 long before any code needs 1001.
  ScriptedRandom random;
  random.draws.push_back(0);  // the first key
  std::vector<CodeValue> planned;
  for (int a = 1; planned.size() < 400; ++a) {
    // Last digit = sum of the others mod 10: any two differ in two digits.
    int digits[4] = {a / 1000 % 10, a / 100 % 10, a / 10 % 10, a % 10};
    int check = (digits[0] + digits[1] + digits[2] + digits[3]) % 10;
    for (int r = 0; r < 600; ++r) random.draws.insert(random.draws.end(), 5, 0);
    CodeValue code = 0;
    for (int d : digits) {
      random.draws.push_back(static_cast<uint32_t>(d));
      code = code * 16 + static_cast<CodeValue>(d);
    }
    random.draws.push_back(static_cast<uint32_t>(check));
    planned.push_back(code * 16 + static_cast<CodeValue>(check));
  }
  state_.CodeLen = 5;
  state_.GenKeys = "1";
  state_.CodeFileName = CodeListFileName(dir_.path(), 5);
  GenerateCodes(state_, platform_, random);

  std::vector<std::string> status = StatusLines();
  ASSERT_EQ(status.size(), 1u) << "one report, at the end";
  EXPECT_GT(StatusOf(status[0]).err100, 500.0);
  std::vector<CodeValue> codes = FileCodes(dir_.File("Codes5.lst"), 5);
  ASSERT_GT(codes.size(), 150u);
  ASSERT_LT(codes.size(), planned.size());
  EXPECT_EQ(codes.size() + 1, state_.Codes.CodeCount());
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], planned[i]);
}

TEST_F(GenerationRunTest, FirstReportAfterFiveSecondsThenEveryThirtyAfterAnAcceptedCode) {
  // Each tick read moves the clock by 100 ms: one read when preparing, one
  // per accepted code, one per report.
  clock_.step = 100;
  Run(6, "1");
  std::vector<std::string> status = StatusLines();
  ASSERT_GE(status.size(), 3u);
  // Code k is read at 100 k: the first report follows code 51 (5100 ms > 5 s
  // after the start mark), the next follows code 352.
  EXPECT_EQ(StatusOf(status[0]).count, 52u);
  EXPECT_EQ(StatusOf(status[1]).count, 353u);
  int header = console_.FindPrefix("  Date  |");
  EXPECT_EQ(console_.lines[header + 1], status[0]);
}

TEST_F(GenerationRunTest, HeaderPrecedesThe1stAnd25thStatusLines) {
  clock_.step = 40000;  // every accepted code is followed by a report
  Run(5, "1");
  int headers = 0;
  int status_seen = 0;
  for (const std::string& line : console_.lines) {
    if (line == "  Date  |  Time  |  Codes |  Err100  !  Err1000") {
      EXPECT_TRUE(status_seen == 0 || status_seen == 24 || status_seen == 48) << status_seen;
      if (status_seen >= 48) break;
      ++headers;
    } else if (line.size() == 46 && line[2] == '.') {
      ++status_seen;
    }
  }
  EXPECT_GE(status_seen, 48);
  EXPECT_GE(headers, 2);
}

TEST_F(GenerationRunTest, StatusLineLayout) {
  CalendarTime t;
  t.year = 2024;
  t.month = 3;
  t.day = 5;
  t.hour = 14;
  t.minute = 7;
  t.second = 9;
  clock_.local = t;
  clock_.step = 40000;
  Run(5, "1");
  std::vector<std::string> status = StatusLines();
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status[0].substr(0, 17), "05.03.24 14:07:09");
  EXPECT_EQ(status[0].substr(17), "        2     0.000     0.000");
}

TEST_F(GenerationRunTest, TableGrowthWritesTwoLines) {
  // PINs with two letter groups keep no decimal code away, so they fill the
  // table without shrinking the code space: 65535 codes before the file
  // load size it to 65536, and the second accepted code must grow it.
  for (CodeValue i = 1; i < 65535; ++i) {
    state_.Codes.Append(0xAB0000 + i);
  }
  ASSERT_EQ(state_.Codes.CodeCount(), 65535u);
  Run(6, "1");
  int resize = console_.FindPrefix("Resizing buffer. New size = ");
  ASSERT_GE(resize, 0);
  EXPECT_EQ(console_.lines[resize], "Resizing buffer. New size = 131072");
  EXPECT_EQ(console_.lines[resize + 1], "Buffer resized");
  EXPECT_TRUE(console_.HasLine("Buffer length=65536"));
  EXPECT_EQ(state_.Codes.Capacity(), 131072u);
  std::vector<CodeValue> codes = FileCodes(dir_.File("Codes6.lst"), 6);
  EXPECT_EQ(codes.size() + 65535, state_.Codes.CodeCount());
}

// A table that forgot its written codes holds only the rest, and grows only
// their storage; its growth line still says twice its capacity, the size of
// a table that kept every code, as the line has always said.
TEST_F(GenerationRunTest, TableGrowthAfterForgettingStillSaysTwiceTheCapacity) {
  // What the table is like as each growth line is written.
  struct Seen {
    size_t capacity = 0;
    uint32_t first_held = 0;
  };
  class WatchingConsole : public FakeConsole {
   public:
    void WriteLine(const std::string& line) override {
      FakeConsole::WriteLine(line);
      test_support::StatusFields fields;
      if (test_support::ReadStatusLine(line, &fields)) {
        clock->step = 0;  // no more status lines until the table grows
      } else if (line.rfind("Resizing buffer. New size = ", 0) == 0) {
        before = {table->Capacity(), table->FirstHeld()};
      } else if (line == "Buffer resized") {
        after = {table->Capacity(), table->FirstHeld()};
        stop->request = kExitInterrupt;  // enough seen
      }
    }
    const CodeTable* table = nullptr;
    FakeClock* clock = nullptr;
    test_support::FakeStopSignals* stop = nullptr;
    Seen before, after;
  };
  test_support::FakeStopSignals stop;
  WatchingConsole console;
  console.table = &state_.Codes;
  console.clock = &clock_;
  console.stop = &stop;
  console.input.push_back("");
  platform_.console = &console;
  platform_.stop = &stop;
  // Codes with two letter groups keep no decimal code away. The first
  // status line comes after at most 500 codes, before the table is full, and
  // its append lets the table forget all but 100 written codes; the clock
  // then stands still, so the table grows once its storage, 65536 codes,
  // is full of pending ones.
  for (CodeValue i = 1; i < 60000; ++i) state_.Codes.Append(0xAB00000 + i);
  state_.Codes.SetWrittenCodesKept(100);
  clock_.step = 10;
  Run(7, "1");
  const int resize = console.FindPrefix("Resizing buffer. New size = ");
  ASSERT_GE(resize, 0);
  ASSERT_GT(console.before.first_held, 60000u) << "the table had not forgotten";
  EXPECT_EQ(console.lines[resize],
            "Resizing buffer. New size = " + std::to_string(2 * console.before.capacity));
  EXPECT_EQ(console.lines[resize + 1], "Buffer resized");
  // What it holds doubled; what it forgot needs no room.
  EXPECT_EQ(console.after.capacity - console.after.first_held,
            2 * (console.before.capacity - console.before.first_held));
  EXPECT_LT(console.after.capacity, 2 * console.before.capacity);
}

TEST_F(GenerationRunTest, KeyedCodesBetweenTwoReportsCarryOneKey) {
  Run(8, "3,100");
  std::vector<CodeValue> codes = FileCodes(dir_.File("Codes8.lst"), 8);
  ASSERT_GT(codes.size(), 1000u);
  ExpectSpread(codes, 8);
}

// FNV-1a of |bytes|: a fingerprint of a file's records.
uint64_t Fingerprint(const std::string& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// A keyed run goes on past its first full key until every key of the list
// is full; what it does up to the first full key is what a run that ended
// there did, code for code. The fingerprints are of files written by such
// runs of this seed: one under a single key (no report before the key
// fills), one whose key changed at each report.
TEST_F(GenerationRunTest, AKeyedRunFillsEveryKeyAndKeepsItsCodesUpToTheFirstFullKey) {
  const struct Case {
    uint32_t step;
    uint64_t records_at_first_full;
    uint64_t fingerprint;
  } cases[] = {{0, 61416, 14223479698635407382ull}, {10, 135156, 11470839004398074524ull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    FakeClock clock;
    clock.step = c.step;
    clock.utc.millisecond = 7;
    // 129 carries the digits of 1: four keys, one listed twice over.
    SeparateRun run(&boxes_, &clock, 8, "1,2,3,64,129");
    ReproducibleRandom random(&clock);
    const GenerationResult result = GenerateCodes(run.state, run.platform, random);

    EXPECT_EQ(result.end, GenerationEnd::kSaturated);
    EXPECT_EQ(result.keys_total, 4);
    EXPECT_EQ(result.keys_full, 4);
    const std::string bytes = ReadFile(run.dir.File("Codes8.lst"));
    const size_t record = 9;
    ASSERT_GT(bytes.size(), c.records_at_first_full * record);
    EXPECT_EQ(Fingerprint(bytes.substr(0, c.records_at_first_full * record)), c.fingerprint);

    const std::vector<CodeValue> codes = FileCodes(run.dir.File("Codes8.lst"), 8);
    ASSERT_EQ(codes.size() + 1, run.state.Codes.CodeCount());
    EXPECT_EQ(result.appended, codes.size());
    ExpectSpread(codes, 8);
    std::map<int, uint64_t> per_key;
    for (CodeValue code : codes) ++per_key[KeyCarriedBy(code, 8)];
    EXPECT_EQ(per_key.size(), 4u);
    // Each key full: a key alone takes some 61000 codes; the codes of keys
    // one digit set away take some of its room.
    for (const auto& [key, count] : per_key) EXPECT_GT(count, 30000u) << key;
    // And full indeed: next to no candidate of any key is free.
    CodeTable known;
    known.SetCapacity(1 << 20);
    known.UseIndex(ChooseDistanceIndex(IndexNeeds::ForCheck(8, codes.size(), nullptr, false)));
    for (CodeValue code : codes) known.Append(code);
    for (const KeyRoom& room : RoomPerKey(8, ParseGenKeys("1,2,3,64"), known)) {
      EXPECT_LT(room.free, room.drawn / 50) << room.key;
    }

    // A status line where the first key filled, with that key's averages,
    // and one for each key after it.
    const std::vector<std::string> status = test_support::StatusLinesOf(run.console.lines);
    int at_first_full = -1;
    for (size_t i = 0; i < status.size(); ++i) {
      if (StatusOf(status[i]).count == c.records_at_first_full + 1) at_first_full = int(i);
    }
    ASSERT_GE(at_first_full, 0);
    const test_support::StatusFields filled = StatusOf(status[size_t(at_first_full)]);
    EXPECT_TRUE(filled.err100 > 500 || filled.err1000 > 0) << status[size_t(at_first_full)];
    EXPECT_GE(status.size() - size_t(at_first_full), 4u);
    EXPECT_EQ(StatusOf(status.back()).count, run.state.Codes.CodeCount());

    const std::vector<std::string>& lines = run.console.lines;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Keys full: 4 of 4");
    EXPECT_EQ(lines.back(), "Stopped. ");
    EXPECT_EQ(run.console.reads, 1);
  }
}

// A stop before any key fills: the end says so, and the run is not saturated.
TEST_F(GenerationRunTest, AStoppedKeyedRunSaysHowManyKeysAreFull) {
  test_support::FakeStopSignals stop;
  stop.console = &console_;
  platform_.stop = &stop;
  int reads = 0;
  clock_.on_tick = [&] {
    if (++reads == 400) stop.request = kExitTerminate;
  };
  Run(10, "5,6,133");
  EXPECT_EQ(result_.end, GenerationEnd::kStopRequested);
  EXPECT_EQ(result_.keys_total, 2);
  EXPECT_EQ(result_.keys_full, 0);
  EXPECT_TRUE(console_.HasLine("Keys full: 0 of 2"));
}

TEST_F(GenerationRunTest, LengthOutsideFiveToFourteenFailsBeforeTheFileIsTouched) {
  for (int len : {4, 15, 0, -3}) {
    SCOPED_TRACE(len);
    console_.lines.clear();
    try {
      Run(len, "1");
      FAIL() << "ran";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Message(), "Длина код должна быть от 5 до 14");
    }
    EXPECT_TRUE(console_.lines.empty());
  }
}

TEST_F(GenerationRunTest, KeyListWithoutKeysFailsOnlyForKeyedLengths) {
  EXPECT_THROW(Run(8, "9-3"), Failure);
  EXPECT_EQ(console_.FindPrefix("Opening"), -1);
  console_.lines.clear();
  console_.input.push_back("");
  Run(5, "9-3");
  EXPECT_EQ(console_.lines.back(), "Stopped. ");
}

TEST_F(GenerationRunTest, BadKeyListFailsBeforeTheFileIsTouched) {
  EXPECT_THROW(Run(6, "1,,2"), ConversionFailure);
  EXPECT_EQ(console_.FindPrefix("Opening"), -1);
}

std::string Decimal(int value, int width) {
  std::string text = std::to_string(value);
  return std::string(static_cast<size_t>(width) - text.size(), '0') + text;
}

TEST_F(GenerationRunTest, NeighbourCheckKeepsCodesClearOfShorterAndLongerPins) {
  for (int i = 0; i < 600; ++i) state_.ShorterPins.push_back(Decimal(i * 37 + 11, 5));
  for (int i = 0; i < 600; ++i) state_.LongerPins.push_back(Decimal(i * 4099 + 5, 7));
  state_.NeighbourCheck = true;
  Run(6, "1");
  std::vector<CodeValue> codes = FileCodes(dir_.File("Codes6.lst"), 6);
  ASSERT_GT(codes.size(), 1000u);
  for (CodeValue code : codes) {
    std::string text = CodeToText(code, 6);
    for (const std::string& pin : state_.ShorterPins)
      ASSERT_EQ(text.find(pin), std::string::npos) << text;
    for (const std::string& pin : state_.LongerPins)
      ASSERT_EQ(pin.find(text), std::string::npos) << text;
  }
}

// Memory that runs out while generating, either way it can: the budget's
// ceiling, which the table's next growth would pass, or the system refusing
// memory somewhere in the loop. The run ends as a saturated one does, with
// every accepted code in the file, and tells why.
TEST_F(GenerationRunTest, MemoryRunningOutEndsTheRunWithEveryCodeSavedAndSaysSo) {
  const struct {
    const char* how;
    bool ceiling;  // otherwise std::bad_alloc from inside the loop
  } cases[] = {{"ceiling", true}, {"refused", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    FakeClock clock;
    clock.step = 10;  // a report about every 3000 codes
    SeparateRun run(&boxes_, &clock, 7, "1");
    TempDir& dir = run.dir;
    FakeConsole& console = run.console;
    ProcessState& state = run.state;
    uint64_t ceiling = kNoMemoryCeiling;
    bool first_read = true;
    bool thrown = false;
    // The clock is first read once everything is loaded: from then on
    // nothing more may be taken (first case). It is read again after each
    // stored code: once the table holds 20000, that read fails as an
    // allocation would (second case).
    clock.on_tick = [&] {
      if (c.ceiling && first_read) {
        ceiling = run.budget.Held();
        run.budget.SetCeiling(ceiling);
      }
      first_read = false;
      if (!c.ceiling && !thrown && state.Codes.CodeCount() == 20000) {
        thrown = true;
        throw std::bad_alloc();
      }
    };
    ReproducibleRandom random(&clock);
    const GenerationResult result = GenerateCodes(state, run.platform, random);
    EXPECT_EQ(result.end, GenerationEnd::kMemoryCeiling);
    EXPECT_EQ(result.unsaved, 0u);
    clock.on_tick = nullptr;

    const uint32_t count = state.Codes.CodeCount();
    if (c.ceiling) {
      // The table's 65536 slots were full before it could grow.
      EXPECT_EQ(count, 65536u);
    } else {
      // The code stored before the failed read is kept.
      EXPECT_EQ(count, 20000u);
    }
    std::vector<CodeValue> codes = FileCodes(dir.File("Codes7.lst"), 7);
    ASSERT_EQ(codes.size() + 1, count);
    for (uint32_t i = 1; i < count; ++i) ASSERT_EQ(codes[i - 1], state.Codes[i]) << i;
    ExpectSpread(codes, 7);

    const size_t n = console.lines.size();
    ASSERT_GE(n, 3u);
    EXPECT_EQ(StatusOf(console.lines[n - 3]).count, count) << console.lines[n - 3];
    EXPECT_EQ(console.lines[n - 2],
              c.ceiling ? "Memory limit of " + std::to_string(ceiling >> 20) + " MiB (" +
                              std::to_string(ceiling) + " bytes) reached with " +
                              std::to_string(count) + " codes"
                        : "Out of memory with " + std::to_string(count) + " codes");
    EXPECT_EQ(console.lines[n - 1], "Stopped. ");
    EXPECT_EQ(console.reads, 1) << "waits for Enter";
  }
}

// A disk with room for only some of the codes, whatever ends the run: the
// whole records that fit are saved and count as written, one line tells how
// many were not saved, where and why, and the result says so to the caller.
TEST_F(GenerationRunTest, AnEndWithCodesTheDiskCouldNotTakeSaysHowManyWhereAndWhy) {
  enum class End { kSaturated, kStopRequest, kMemory };
  const struct Case {
    const char* name;
    End end;
    int len;
  } cases[] = {{"saturated", End::kSaturated, 5},
               {"stop request", End::kStopRequest, 10},
               {"memory refused", End::kMemory, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    SeparateRun run(&boxes_, &clock, c.len, "1");
    test_support::SmallDisk disk(run.platform.files);
    constexpr size_t kFits = 1000;
    disk.room = kFits * (c.len + 1) + 3;  // and a piece of one more
    run.platform.files = &disk;
    test_support::FakeStopSignals stop;
    run.platform.stop = &stop;
    int reads = 0;
    clock.on_tick = [&] {
      ++reads;
      if (c.end == End::kStopRequest && reads == 3000) stop.request = kExitInterrupt;
      if (c.end == End::kMemory && reads == 3000) throw std::bad_alloc();
    };
    ReproducibleRandom random(&clock);
    const GenerationResult result = GenerateCodes(run.state, run.platform, random);
    clock.on_tick = nullptr;

    const std::string file = run.dir.File("Codes" + std::to_string(c.len) + ".lst");
    const uint64_t accepted = run.state.Codes.CodeCount() - 1;
    ASSERT_GT(accepted, kFits);
    EXPECT_EQ(result.end, c.end == End::kSaturated     ? GenerationEnd::kSaturated
                          : c.end == End::kStopRequest ? GenerationEnd::kStopRequested
                                                       : GenerationEnd::kMemoryCeiling);
    EXPECT_EQ(result.appended, kFits);
    EXPECT_EQ(result.unsaved, accepted - kFits);
    EXPECT_EQ(result.unsaved_reason, "No space left on device");
    std::vector<CodeValue> codes = FileCodes(file, c.len);
    ASSERT_EQ(codes.size(), kFits);
    for (size_t i = 0; i < kFits; ++i) ASSERT_EQ(codes[i], run.state.Codes[i + 1]) << i;

    const std::vector<std::string>& lines = run.console.lines;
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "Stopped. ");
    EXPECT_EQ(lines[lines.size() - 2], "Не удалось сохранить принятые коды (" +
                                           std::to_string(accepted - kFits) + ") в файле кодов " +
                                           file + ": No space left on device");
    EXPECT_TRUE(run.console.HasLine("OsFailure Не удалось записать в файл кодов " + file +
                                    ": No space left on device"));
    EXPECT_EQ(run.console.reads, c.end == End::kStopRequest ? 0 : 1);
  }
}

// Codes known at the start that alone leave no room: the run fails before
// it generates, with the figures, and the file stays as it was.
TEST_F(GenerationRunTest, KnownCodesPastTheCeilingFailBeforeGenerating) {
  constexpr int kRecords = 200000;
  std::string bytes;
  for (int i = 0; i < kRecords; ++i) {
    bytes += CodeToText(CodeFromText(std::to_string(1000000 + i * 37 % 9000000)), 7);
    bytes += '\0';
  }
  const std::string file = dir_.File("Codes7.lst");
  WriteFile(file, bytes);
  // The table alone needs 262144 slots, 2 MiB.
  const uint64_t ceiling = budget_.Held() + (uint64_t{3} << 20) / 2;
  budget_.SetCeiling(ceiling);
  try {
    Run(7, "1");
    ADD_FAILURE() << "generated";
  } catch (const Failure& failure) {
    const std::string& text = failure.Message();
    EXPECT_EQ(
        text.rfind("Выданные PIN-коды и коды из файла не помещаются в память: нужно не менее ", 0),
        0u)
        << text;
    EXPECT_NE(text.find("МБ, можно использовать " + std::to_string(ceiling >> 20) + " МБ"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(console_.FindPrefix("Existing codes"), -1);
  EXPECT_EQ(ReadFile(file), bytes);
  EXPECT_EQ(console_.reads, 0);
}

}  // namespace
}  // namespace codepregen
