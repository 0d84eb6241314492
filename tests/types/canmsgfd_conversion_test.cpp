#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "record_image.h"
#include "types/conversions.h"

namespace {

using namespace Vel::Types;
using namespace Vel::Types::Testing;

constexpr std::size_t kRecordSize = 76;

// Every property distinct and non-zero; 0x37 is no length, which the conversion passes on.
CCMSGFD filledMessage() {
  CCMSGFD message;
  message.set_Id(0x1ABCDEF0);
  message.set_Len(0x37);
  message.set_Extended(1);
  message.set_Remote(1);
  message.set_Fd(1);
  message.set_Brs(1);
  message.set_Esi(1);
  message.set_MsgLost(0x5C);
  for (uint16_t k = 0; k < 64; ++k) message.set_Data(k, static_cast<uint8_t>(0xC0 ^ k));
  message.set_Tstamp(0xCAFEF00D);
  return message;
}

TEST(CanFdMessageToRecord, WritesEveryFieldAtItsOffsetAndLeavesTheReceiversOnesZero) {
  RecordImage image(kRecordSize, 0x00);
  image.putLittleEndian(0, 4, 0x1ABCDEF0);
  image.putLittleEndian(4, 1, 0x37);
  image.putLittleEndian(5, 1, 0x0F);  // extended, remote, FD, BRS; no ESI
  for (std::size_t k = 0; k < 64; ++k) image.putLittleEndian(8 + k, 1, 0xC0 ^ k);
  st_canmsgfd record;
  std::memset(&record, 0xEE, sizeof record);  // every byte must be written
  toRecord(filledMessage(), record);
  EXPECT_TRUE(image.matches(record));
}

TEST(CanFdMessageToRecord, EachFlagSetsItsOwnBitForAnyNonZeroValue) {
  struct Flag {
    const char* name;
    std::function<void(CCMSGFD&, uint8_t)> set;
    uint8_t bit;
  };
  const Flag kFlags[] = {
      {"Extended", [](CCMSGFD& m, uint8_t v) { m.set_Extended(v); }, 0x01},
      {"Remote", [](CCMSGFD& m, uint8_t v) { m.set_Remote(v); }, 0x02},
      {"Fd", [](CCMSGFD& m, uint8_t v) { m.set_Fd(v); }, 0x04},
      {"Brs", [](CCMSGFD& m, uint8_t v) { m.set_Brs(v); }, 0x08},
      {"Esi", [](CCMSGFD& m, uint8_t v) { m.set_Esi(v); }, 0x00},  // never sent
  };
  for (const Flag& flag : kFlags) {
    for (const uint8_t value : {uint8_t{1}, uint8_t{2}, uint8_t{0xFF}}) {
      CCMSGFD message;
      flag.set(message, value);
      st_canmsgfd record{};
      toRecord(message, record);
      EXPECT_EQ(record.flags, flag.bit) << flag.name << " = " << int{value};
    }
  }
}

TEST(CanFdRecordToMessage, SetsEveryPropertyTheTimeStampIncluded) {
  RecordImage image(kRecordSize, 0x00);
  image.putLittleEndian(0, 4, 0x00000123);
  image.putLittleEndian(4, 1, 48);
  image.putLittleEndian(5, 1, 0x1C);  // FD, BRS, ESI
  image.putLittleEndian(6, 1, 0x07);
  for (std::size_t k = 0; k < 64; ++k) image.putLittleEndian(8 + k, 1, 0x40 + k);
  image.putLittleEndian(72, 4, 0x89ABCDEF);
  CCMSGFD message = filledMessage();
  fromRecord(image.as<st_canmsgfd>(), message);
  EXPECT_EQ(message.get_Id(), 0x123u);
  EXPECT_EQ(message.get_Len(), 48);
  EXPECT_EQ(message.get_Extended(), 0);
  EXPECT_EQ(message.get_Remote(), 0);
  EXPECT_EQ(message.get_Fd(), 1);
  EXPECT_EQ(message.get_Brs(), 1);
  EXPECT_EQ(message.get_Esi(), 1);
  EXPECT_EQ(message.get_MsgLost(), 7);
  for (uint16_t k = 0; k < 64; ++k) EXPECT_EQ(message.get_Data(k), 0x40 + k) << "byte " << k;
  EXPECT_EQ(message.get_Tstamp(), 0x89ABCDEFu);
}

TEST(CanFdRecordToMessage, EachBitGivesOneFlagOfOne) {
  const uint8_t kBits[] = {0x01, 0x02, 0x04, 0x08, 0x10};
  for (const uint8_t bit : kBits) {
    st_canmsgfd record{};
    record.flags = bit;
    CCMSGFD message;
    fromRecord(record, message);
    const uint8_t flags[] = {message.get_Extended(), message.get_Remote(), message.get_Fd(),
                             message.get_Brs(), message.get_Esi()};
    for (std::size_t i = 0; i < std::size(flags); ++i) {
      EXPECT_EQ(flags[i], kBits[i] == bit ? 1 : 0) << "bit " << int{bit} << ", flag " << i;
    }
  }
}

}  // namespace
