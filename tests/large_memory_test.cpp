#include "platform/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/failure.h"

namespace codepregen {
namespace {

// The indexes take their bitmaps and buckets from these blocks and rely on
// them reading as zero and starting on a cache line; sizes below, at and
// past a large page.
TEST(LargeZeroedBlockTest, ReadsAsZeroStartsOnACacheLineAndHoldsWhatIsWritten) {
  for (size_t bytes : {size_t{64}, size_t{4096} + 8, size_t{2} << 20, (size_t{5} << 20) + 24}) {
    SCOPED_TRACE(bytes);
    LargeZeroedBlock block(bytes, nullptr);
    ASSERT_NE(block.data(), nullptr);
    EXPECT_EQ(block.size(), bytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % 64, 0u);
    unsigned char* bytes_at = static_cast<unsigned char*>(block.data());
    for (size_t at : {size_t{0}, bytes / 2, bytes - 1}) EXPECT_EQ(bytes_at[at], 0) << at;
    std::memset(bytes_at, 0xA5, bytes);  // every byte is there to be written
    EXPECT_EQ(bytes_at[bytes - 1], 0xA5);
  }
}

// Memory running out reaches the run as one type, MemoryFailure, with one
// message for the system's refusal: from a block the system cannot give,
// and from any allocation of the language's inside RefusedMemoryAsFailure.
TEST(LargeZeroedBlockTest, MemoryTheSystemRefusesIsAMemoryFailure) {
  const std::string refused = "Не хватает памяти: система отказала в выделении памяти";
  MemoryBudget budget;
  try {
    LargeZeroedBlock block(size_t{1} << 62, &budget);
    FAIL() << "the system gave 4 EiB";
  } catch (const MemoryFailure& failure) {
    EXPECT_EQ(failure.Message(), refused);
  }
  EXPECT_EQ(budget.Held(), 0u) << "the refused block's charge is given back";

  try {
    RefusedMemoryAsFailure([] { throw std::bad_alloc(); });
    FAIL() << "nothing thrown";
  } catch (const MemoryFailure& failure) {
    EXPECT_EQ(failure.Message(), refused);
  }
  // Anything else passes as it is, and a value comes back.
  EXPECT_THROW(RefusedMemoryAsFailure([] { throw std::logic_error("not memory"); }),
               std::logic_error);
  EXPECT_EQ(RefusedMemoryAsFailure([] { return 7; }), 7);
}

TEST(LargeZeroedBlockTest, MovingHandsTheMemoryOverAndLeavesTheSourceEmpty) {
  LargeZeroedBlock first(size_t{3} << 20, nullptr);
  static_cast<unsigned char*>(first.data())[100] = 7;
  void* const memory = first.data();
  LargeZeroedBlock second(std::move(first));
  EXPECT_EQ(first.data(), nullptr);
  EXPECT_EQ(first.size(), 0u);
  EXPECT_EQ(second.data(), memory);
  EXPECT_EQ(static_cast<unsigned char*>(second.data())[100], 7);
  LargeZeroedBlock third(64, nullptr);
  third = std::move(second);  // the 64 bytes third held are released
  EXPECT_EQ(third.data(), memory);
  EXPECT_EQ(third.size(), size_t{3} << 20);
  LargeZeroedBlock empty(0, nullptr);
  EXPECT_EQ(empty.data(), nullptr);
}

}  // namespace
}  // namespace codepregen
