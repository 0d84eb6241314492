/*
 * Checks that a 32-byte status record is converted field by field into the status class. The table
 * kFields gives each property's offset, width and value; it builds the image, checks the object
 * and, together with kReserved, is itself checked for covering the whole record. Further tests
 * look at the sign of the baud value and at a new object.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "field_table.h"
#include "record_image.h"
#include "types/conversions.h"

namespace {

using namespace Vel::Types;
using namespace Vel::Types::Testing;

constexpr std::size_t kRecordSize = 32;
using S = CStatusData;

// Read from the highest digit, the bytes of the values count up as offset plus one: offset 8 holds
// 0x090A0B0C, and 0x0E is left out for the reserved byte 13. No two bytes are alike, so a shifted,
// swapped or shortened read fails.
const std::vector<Field<S>> kFields = {
    {"HwRev", 0, 2, 0x0102, [](const S& s) -> uint64_t { return s.get_HwRev(); }},
    {"FwRev", 2, 2, 0x0304, [](const S& s) -> uint64_t { return s.get_FwRev(); }},
    {"DriverRevision", 4, 2, 0x0506, [](const S& s) -> uint64_t { return s.get_DriverRevision(); }},
    {"DllRevision", 6, 2, 0x0708, [](const S& s) -> uint64_t { return s.get_DllRevision(); }},
    {"BoardStatus", 8, 4, 0x090A0B0C, [](const S& s) -> uint64_t { return s.get_BoardStatus(); }},
    {"BoardId", 12, 1, 0x0D, [](const S& s) -> uint64_t { return s.get_BoardId(); }},
    {"BusOffCounter", 14, 2, 0x0F10, [](const S& s) -> uint64_t { return s.get_BusOffCounter(); }},
    {"ErrorFlag", 16, 2, 0x1112, [](const S& s) -> uint64_t { return s.get_ErrorFlag(); }},
    {"ErrorFrameCounter", 18, 2, 0x1314,
     [](const S& s) -> uint64_t { return s.get_ErrorFrameCounter(); }},
    {"NetCounter", 20, 2, 0x1516, [](const S& s) -> uint64_t { return s.get_NetCounter(); }},
    {"Baud", 24, 4, 0x191A1B1C,
     [](const S& s) -> uint64_t { return static_cast<uint32_t>(s.get_Baud()); }},
    {"EpldRev", 28, 4, 0x1D1E1F20, [](const S& s) -> uint64_t { return s.get_EpldRev(); }},
};

// Byte 13 follows the one-byte BoardId, and bytes 22 and 23 bring Baud to offset 24, a multiple of
// 4.
const std::vector<ByteRange> kReserved = {{13, 1}, {22, 2}};

S converted(const RecordImage& image, S status = {}) {
  fromRecord(image.as<st_can_status>(), status);
  return status;
}

TEST(StatusConversion, TableCoversTheRecord) {
  expectTableCoversRecord(kRecordSize, kFields, kReserved);
}

TEST(StatusConversion, ReadsEveryFieldAtItsOffsetWhateverTheReservedBytesHold) {
  // No field in the table contains a 0xEE byte, so a property left over from this object cannot
  // pass.
  const S dirty = converted(RecordImage(kRecordSize, 0xEE));
  for (uint8_t fill : kUnreadFills) {
    SCOPED_TRACE(::testing::Message() << "reserved bytes 0x" << std::hex << int{fill});
    expectFields(converted(imageOf(kRecordSize, fill, kFields), dirty), kFields);
  }
}

TEST(StatusConversion, AllOnesGiveBaudMinusOneAndTheLargestUnsignedValues) {
  const S status = converted(RecordImage(kRecordSize, 0xFF));
  // Four 0xFF bytes read as -1 only through a signed type; the unsigned fields below give their
  // maximum instead.
  EXPECT_EQ(status.get_Baud(), -1);
  EXPECT_EQ(status.get_BoardStatus(), UINT32_MAX);
  EXPECT_EQ(status.get_EpldRev(), UINT32_MAX);
  EXPECT_EQ(status.get_HwRev(), UINT16_MAX);
  EXPECT_EQ(status.get_NetCounter(), UINT16_MAX);
  EXPECT_EQ(status.get_BoardId(), UINT8_MAX);
}

TEST(StatusConversion, NegativeBaudKeepsItsSign) {
  RecordImage image(kRecordSize, 0x00);
  // INT32_MIN is stored as 0x80000000, so byte 27 is 0x80 and the rest of the record is zero.
  image.putLittleEndian(24, 4, static_cast<uint32_t>(INT32_MIN));
  EXPECT_EQ(converted(image).get_Baud(), INT32_MIN);
}

TEST(StatusData, NewObjectIsAllZero) {
  const S status;
  for (const auto& field : kFields) {
    EXPECT_EQ(field.read(status), 0u) << field.property;
  }
}

}  // namespace
