#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "field_table.h"
#include "record_image.h"
#include "types/conversions.h"

namespace {

using namespace Vel::Types;
using namespace Vel::Types::Testing;

constexpr std::size_t kRecordSize = 40;
using B = CBusload;

std::vector<Field<B>> fieldsWithObjectTime(double objectTime) {
  return {
      {"Intervall", 0, 4, 0x01020304, [](const B& b) -> uint64_t { return b.get_Intervall(); }},
      {"StandardFrameCounter", 4, 4, 0x05060708,
       [](const B& b) -> uint64_t { return b.get_StandardFrameCounter(); }},
      {"StandardFrameByteCoutner", 8, 4, 0x090A0B0C,
       [](const B& b) -> uint64_t { return b.get_StandardFrameByteCoutner(); }},
      {"ExtendedFrameCounter", 12, 4, 0x0D0E0F10,
       [](const B& b) -> uint64_t { return b.get_ExtendedFrameCounter(); }},
      {"ExtendedFrameByteCounter", 16, 4, 0x11121314,
       [](const B& b) -> uint64_t { return b.get_ExtendedFrameByteCounter(); }},
      {"ObjectTime", 24, 8, bitsOf(objectTime),
       [](const B& b) -> uint64_t { return bitsOf(b.get_ObjectTime()); }},
      {"Load", 32, 4, 0x21222324, [](const B& b) -> uint64_t { return b.get_Load(); }},
  };
}

const std::vector<ByteRange> kReserved = {{20, 4}, {36, 4}};

B converted(const RecordImage& image, B busload = {}) {
  fromRecord(image.as<st_busload>(), busload);
  return busload;
}

TEST(BusloadConversion, TableCoversTheRecord) {
  expectTableCoversRecord(kRecordSize, fieldsWithObjectTime(0.0), kReserved);
}

// The object time is copied bit for bit: no time base, scale or offset, whatever its value.
class BusloadConversion : public ::testing::TestWithParam<double> {};

TEST_P(BusloadConversion, ReadsEveryFieldAtItsOffsetWhateverTheReservedBytesHold) {
  const auto fields = fieldsWithObjectTime(GetParam());
  const B dirty = converted(RecordImage(kRecordSize, 0xEE));
  for (uint8_t fill : kUnreadFills) {
    SCOPED_TRACE(::testing::Message() << "reserved bytes 0x" << std::hex << int{fill});
    expectFields(converted(imageOf(kRecordSize, fill, fields), dirty), fields);
  }
}

INSTANTIATE_TEST_SUITE_P(ObjectTimes, BusloadConversion,
                         ::testing::Values(0.0, -0.0, 1734876000.123456, -2.5e-300,
                                           std::numeric_limits<double>::max(),
                                           std::numeric_limits<double>::denorm_min(),
                                           std::numeric_limits<double>::infinity()));

TEST(BusloadConversion, AllOnesGiveTheLargestCounts) {
  const B busload = converted(RecordImage(kRecordSize, 0xFF));
  EXPECT_EQ(busload.get_Intervall(), UINT32_MAX);
  EXPECT_EQ(busload.get_Load(), UINT32_MAX);
  EXPECT_TRUE(std::isnan(busload.get_ObjectTime()));
}

TEST(Busload, NewObjectIsAllZero) {
  const B busload;
  for (const auto& field : fieldsWithObjectTime(0.0)) {
    EXPECT_EQ(field.read(busload), 0u) << field.property;
  }
}

}  // namespace
