#include "kit/handle_value.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace Vel::Kit {
namespace {

constexpr int kSlots = 128;

void* valueOf(uintptr_t bits) { return reinterpret_cast<void*>(bits); }

TEST(HandleValue, NamesItsSlotAndGenerationBackAndForth) {
  for (const HandleId id : {HandleId{1, 1}, HandleId{kSlots, 1}, HandleId{7, UINT16_MAX}}) {
    const void* value = handleValue(id);
    EXPECT_NE(value, nullptr);
    EXPECT_EQ(handleIdOf(value, kSlots), id) << id.slotPlusOne << "/" << id.generation;
  }
  EXPECT_EQ(handleIdOf(handleValue({5, 9}), kSlots).slotIndex(), 4);
}

TEST(HandleValue, ValuesThatNameNoOpeningAreEmpty) {
  struct Case {
    const char* what;
    uintptr_t bits;
  };
  const uintptr_t generationOne = uintptr_t{1} << 16;
  for (const Case c : {
           Case{"null", 0},
           Case{"slot 0", generationOne},
           Case{"beyond the table", generationOne | (kSlots + 1)},
           Case{"generation 0", 3},
           Case{"all ones", ~uintptr_t{0}},
       }) {
    EXPECT_TRUE(handleIdOf(valueOf(c.bits), kSlots).empty()) << c.what;
  }
}

TEST(HandleValue, BitsAboveTheGenerationNameNoOpening) {
  if constexpr (sizeof(uintptr_t) > 4) {
    const uintptr_t above = uintptr_t{1} << 16 << 16;
    EXPECT_TRUE(handleIdOf(valueOf(above | uintptr_t{1} << 16 | 3), kSlots).empty());
  }
}

TEST(HandleValue, TheTableSizeBoundsTheSlot) {
  const void* value = handleValue({9, 1});
  EXPECT_FALSE(handleIdOf(value, 9).empty());
  EXPECT_TRUE(handleIdOf(value, 8).empty());
}

TEST(HandleValue, GenerationsNeverComeBackToZero) {
  EXPECT_EQ(nextGeneration(0), 1);
  EXPECT_EQ(nextGeneration(1), 2);
  EXPECT_EQ(nextGeneration(UINT16_MAX), 1);
}

}  // namespace
}  // namespace Vel::Kit
