// The memory ceiling: the operator's value, the ceiling made from it and the
// system's headroom, and the budget the code table and the index blocks are
// charged to.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "generation/code_table.h"
#include "generation/index/choose_distance_index.h"
#include "generation/key_list.h"
#include "generation/memory_ceiling.h"
#include "generation/memory_limit_text.h"
#include "platform/failure.h"
#include "platform/large_memory.h"
#include "platform/memory_budget.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::FakeMemoryLimits;

constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(ParseMemoryLimitTest, AcceptsBytesAndBinarySuffixesInEitherCase) {
  const struct {
    const char* text;
    uint64_t bytes;
  } cases[] = {
      {"1", 1},
      {"65536", 65536},
      {"4k", 4096},
      {"1500M", 1500 * kMiB},
      {"1500m", 1500 * kMiB},
      {"8G", uint64_t{8} << 30},
      {"2T", uint64_t{2} << 40},
      {"0008G", uint64_t{8} << 30},
      {"18446744073709551615", UINT64_MAX},
      {"16777215T", uint64_t{16777215} << 40},  // the largest that fits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseMemoryLimit(c.text), c.bytes);
  }
}

TEST(ParseMemoryLimitTest, RefusesWhatIsNotALimitNamingTheVariableAndTheValue) {
  const struct {
    std::string text;
    std::string shown;  // as the message must show it
  } cases[] = {
      {"", ""},
      {"0", "0"},
      {"0G", "0G"},
      {"-1", "-1"},
      {"-8G", "-8G"},
      {"+8G", "+8G"},
      {"G", "G"},
      {"eight", "eight"},
      {"1.5G", "1.5G"},
      {"8GB", "8GB"},
      {"8X", "8X"},
      {"8 G", "8 G"},
      {" 8G", " 8G"},
      {"0x10", "0x10"},
      {"18446744073709551616", "18446744073709551616"},  // 2^64: would wrap to 0
      {"99999999999999999999999", "99999999999999999999999"},
      {"16777216T", "16777216T"},  // 2^64 once multiplied
      {"17179869184G", "17179869184G"},
      {"8G\n", "8G\\x0A"},
      {"8G\r\nStopped. ", "8G\\x0D\\x0AStopped. "},
      {"\x1b[2J1G", "\\x1B[2J1G"},
      {std::string("8\0G", 3), "8\\x00G"},
      {"8\xd0\x93", "8\\xD0\\x93"},
      {"1\\\"G", "1\\x5C\\x22G"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    try {
      const uint64_t bytes = ParseMemoryLimit(c.text);
      ADD_FAILURE() << "accepted as " << bytes;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Message(),
                "Неверное значение переменной окружения CODEPREGEN_MEMORY_LIMIT: \"" + c.shown +
                    "\". Укажите число байт больше нуля, можно с суффиксом K, M, G или T, "
                    "например 8G");
    }
  }
}

TEST(RunMemoryCeilingTest, KeepsAMarginFromTheSystemAndTakesALowerOperatorLimitAsItStands) {
  FakeMemoryLimits limits;
  // No limit anywhere: no ceiling.
  EXPECT_EQ(RunMemoryCeiling(limits, 0), kNoMemoryCeiling);

  // 64 MiB and a sixteenth of the headroom are kept back.
  limits.headroom = 1600 * kMiB;
  EXPECT_EQ(RunMemoryCeiling(limits, 0), 1600 * kMiB - 64 * kMiB - 100 * kMiB);
  // What the budget holds already is in the process, not in the headroom.
  EXPECT_EQ(RunMemoryCeiling(limits, 300 * kMiB), 300 * kMiB + 1436 * kMiB);
  // Less headroom than the margin leaves nothing, never a wrapped value.
  limits.headroom = 10 * kMiB;
  EXPECT_EQ(RunMemoryCeiling(limits, 0), 0u);

  limits.headroom = 1600 * kMiB;
  limits.has_operator_limit = true;
  limits.operator_limit = "1000M";
  EXPECT_EQ(RunMemoryCeiling(limits, 0), 1000 * kMiB);
  limits.operator_limit = "8G";  // more than the system leaves: the system's
  EXPECT_EQ(RunMemoryCeiling(limits, 0), 1436 * kMiB);
  limits.headroom = UINT64_MAX;
  EXPECT_EQ(RunMemoryCeiling(limits, 0), uint64_t{8} << 30);

  // A bad value fails even where the system's limit is lower anyway.
  limits.headroom = 100 * kMiB;
  limits.operator_limit = "8Gb";
  EXPECT_THROW(RunMemoryCeiling(limits, 0), Failure);
  limits.operator_limit = "";  // set but empty is a bad value, not "none"
  EXPECT_THROW(RunMemoryCeiling(limits, 0), Failure);
}

TEST(MemoryBudgetTest, ACodeTableThatWouldPassTheCeilingStaysAsItWas) {
  MemoryBudget budget;
  CodeTable table(&budget);
  table.SetCapacity(1024);
  for (CodeValue code = 1; code <= 1000; ++code) table.Append(code * 0x11);
  const uint64_t held = 1024 * sizeof(CodeValue);
  EXPECT_EQ(budget.Held(), held);
  // Room for the table to double once, not twice.
  budget.SetCeiling(2 * held);
  table.SetCapacity(2048);
  EXPECT_EQ(budget.Held(), 2 * held);
  try {
    table.SetCapacity(4096);
    ADD_FAILURE() << "grew past the ceiling";
  } catch (const MemoryCeilingReached& reached) {
    EXPECT_EQ(reached.Requested(), 2048 * sizeof(CodeValue));
    EXPECT_EQ(reached.Held(), 2 * held);
    EXPECT_EQ(reached.Ceiling(), 2 * held);
  }
  EXPECT_EQ(table.Capacity(), 2048u);
  EXPECT_EQ(table.CodeCount(), 1000u);
  for (uint32_t slot = 0; slot < 1000; ++slot) ASSERT_EQ(table[slot], (slot + 1) * 0x11);
  EXPECT_EQ(budget.Held(), 2 * held);
  // Shrinking gives back even under a ceiling already reached.
  table.SetCapacity(1024);
  EXPECT_EQ(budget.Held(), held);
  // A moved table keeps its one charge, to the same budget; a destroyed one
  // gives it back.
  {
    CodeTable moved = std::move(table);
    EXPECT_EQ(budget.Held(), held);
    EXPECT_EQ(moved.Budget(), &budget);
  }
  EXPECT_EQ(budget.Held(), 0u);
}

TEST(MemoryBudgetTest, LargeBlocksAreChargedWhileTheyLiveAndRefusedPastTheCeiling) {
  MemoryBudget budget;
  {
    LargeZeroedBlock small(4096, &budget);
    LargeZeroedBlock large(size_t{4} << 20, &budget);
    // At least the bytes asked for: a large block also holds the stretch
    // it is aligned in.
    EXPECT_GE(budget.Held(), 4096 + (uint64_t{4} << 20));
    const uint64_t with_both = budget.Held();
    LargeZeroedBlock moved = std::move(large);
    EXPECT_EQ(budget.Held(), with_both);
    moved = LargeZeroedBlock();
    EXPECT_EQ(budget.Held(), 4096u);

    budget.SetCeiling(budget.Held() + (uint64_t{1} << 20));
    EXPECT_THROW(LargeZeroedBlock(size_t{2} << 20, &budget), MemoryCeilingReached);
    EXPECT_EQ(budget.Held(), 4096u);
    LargeZeroedBlock fits(size_t{1} << 20, &budget);
    EXPECT_EQ(budget.Held(), 4096 + (uint64_t{1} << 20));
    // A block without a budget is charged to none, and refused by none.
    LargeZeroedBlock uncharged(size_t{4} << 20, nullptr);
    EXPECT_EQ(budget.Held(), 4096 + (uint64_t{1} << 20));
  }
  EXPECT_EQ(budget.Held(), 0u);
}

// Two budgets are two runs' (or a run's and a test's): a charge to one
// neither fills nor is refused by the other.
TEST(MemoryBudgetTest, EachBudgetKeepsItsOwnCeilingAndCharges) {
  MemoryBudget run(uint64_t{1} << 20);
  MemoryBudget other;
  CodeTable mine(&run);
  CodeTable theirs(&other);
  theirs.SetCapacity(1 << 18);  // 2 MiB, past the run's ceiling
  EXPECT_EQ(run.Held(), 0u);
  EXPECT_EQ(other.Held(), uint64_t{2} << 20);
  EXPECT_THROW(mine.SetCapacity(1 << 18), MemoryCeilingReached);
  mine.SetCapacity(1 << 16);  // 512 KiB fits
  EXPECT_EQ(run.Held(), uint64_t{1} << 19);
  // The index a run chooses (8 digits, one key: a keyed bitmap of 97.7 KB)
  // is charged to the run's budget, and is refused by it.
  std::unique_ptr<DistanceIndex> index =
      ChooseDistanceIndex(IndexNeeds::ForRun(8, ParseGenKeys("5"), &run));
  EXPECT_GE(run.Held() - (uint64_t{1} << 19), index->MemoryBytes());
  EXPECT_GT(index->MemoryBytes(), 0u);
  EXPECT_EQ(other.Held(), uint64_t{2} << 20);
  // 7 digits: the whole-space bitmap, 1.25 MB whatever the budget.
  EXPECT_THROW(ChooseDistanceIndex(IndexNeeds::ForRun(7, ParseGenKeys("5"), &run)),
               MemoryCeilingReached);
}

}  // namespace
}  // namespace codepregen
