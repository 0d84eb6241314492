#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "record_image.h"
#include "types/conversions.h"

namespace {

using namespace Vel::Types;
using namespace Vel::Types::Testing;

constexpr std::size_t kRecordSize = 104;
constexpr std::size_t kReservedOffset = 24;
using C = CCounterData;

struct CounterRow {
  const char* property;
  std::size_t firstOffset;
  std::size_t secondOffset;
  std::function<uint32_t(const C&)> read;
};

const CounterRow kRows[] = {
    {"Timer", 0, 0, &C::get_Timer},
    {"RxFrameCtr", 4, 28, &C::get_RxFrameCtr},
    {"TxFrameCtr", 8, 32, &C::get_TxFrameCtr},
    {"TxRemFrameCtr", 12, 36, &C::get_TxRemFrameCtr},
    {"TxDatabyteCtr", 16, 40, &C::get_TxDatabyteCtr},
    {"RxDatabyteCtr", 20, 44, &C::get_RxDatabyteCtr},
    {"CANCtrlFlags", 48, 52, &C::get_CANCtrlFlags},
    {"ErrCtr", 56, 60, &C::get_ErrCtr},
    {"RxRemFrameCtr", 64, 84, &C::get_RxRemFrameCtr},
    {"ErxFrameCtr", 68, 88, &C::get_ErxFrameCtr},
    {"EtxFrameCtr", 72, 92, &C::get_EtxFrameCtr},
    {"EtxRemFrameCtr", 76, 96, &C::get_EtxRemFrameCtr},
    {"ErxRemFrameCtr", 80, 100, &C::get_ErxRemFrameCtr},
};

// Every word but the reserved one tells its own offset, so a counter read from the wrong block
// or the wrong place shows as a wrong number.
uint32_t wordAt(std::size_t offset) { return 0xC0DE0000u + static_cast<uint32_t>(offset); }

RecordImage countersImage(uint8_t reservedFill) {
  RecordImage image(kRecordSize, 0x00);
  for (std::size_t offset = 0; offset < kRecordSize; offset += 4) {
    image.putLittleEndian(offset, 4, wordAt(offset));
  }
  image.fill(kReservedOffset, 4, reservedFill);
  return image;
}

C converted(const RecordImage& image, CounterBlock block, C counters = {}) {
  fromRecord(image.as<st_counterdata2>(), block, counters);
  return counters;
}

struct BlockCase {
  const char* name;
  CounterBlock block;
  std::size_t CounterRow::*offset;
};

class CounterConversion : public ::testing::TestWithParam<BlockCase> {};

TEST_P(CounterConversion, ReadsTheChosenBlockAndTheSharedTimer) {
  const BlockCase& blockCase = GetParam();
  const C dirty = converted(RecordImage(kRecordSize, 0xEE), blockCase.block);
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x5A}}) {
    SCOPED_TRACE(::testing::Message() << "reserved word 0x" << std::hex << int{fill});
    const C counters = converted(countersImage(fill), blockCase.block, dirty);
    for (const auto& row : kRows) {
      EXPECT_EQ(row.read(counters), wordAt(row.*blockCase.offset))
          << row.property << " expected from offset " << row.*blockCase.offset;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, CounterConversion,
    ::testing::Values(BlockCase{"First", CounterBlock::First, &CounterRow::firstOffset},
                      BlockCase{"Second", CounterBlock::Second, &CounterRow::secondOffset}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CounterConversion, BlocksTogetherReadEveryWordButTheReservedOne) {
  int readers[kRecordSize / 4] = {};
  for (const auto& row : kRows) {
    ++readers[row.firstOffset / 4];
    if (row.secondOffset != row.firstOffset) {
      ++readers[row.secondOffset / 4];
    }
  }
  for (std::size_t word = 0; word < kRecordSize / 4; ++word) {
    EXPECT_EQ(readers[word], word * 4 == kReservedOffset ? 0 : 1) << "offset " << word * 4;
  }
}

TEST(CounterData, NewObjectIsAllZero) {
  const C counters;
  for (const auto& row : kRows) {
    EXPECT_EQ(row.read(counters), 0u) << row.property;
  }
}

}  // namespace
