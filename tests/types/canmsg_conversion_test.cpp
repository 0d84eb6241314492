#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "field_table.h"
#include "record_image.h"
#include "types/conversions.h"

namespace {

using namespace Vel::Types;
using namespace Vel::Types::Testing;

constexpr std::size_t kRecordSize = 20;

// A message with a distinct value in every property; Len 200 is beyond 8 on purpose.
CCMSG filledMessage() {
  CCMSG message;
  message.set_Id(0x1ABCDEF0);
  message.set_Len(200);
  message.set_MsgLost(0x5C);
  message.set_Extended(0x6D);
  message.set_Remote(0x7E);
  for (uint16_t k = 0; k < 8; ++k) {
    message.set_Data(k, static_cast<uint8_t>(0xD0 + k));
  }
  message.set_Tstamp(0xCAFEF00D);
  return message;
}

// What the driver must receive for filledMessage(): no msgLost, no tstamp.
RecordImage filledMessageImage() {
  RecordImage image(kRecordSize, 0x00);
  image.putLittleEndian(0, 4, 0x1ABCDEF0);
  image.putLittleEndian(4, 1, 200);
  image.putLittleEndian(6, 1, 0x6D);
  image.putLittleEndian(7, 1, 0x7E);
  image.putLittleEndian(8, 8, 0xD7D6D5D4D3D2D1D0);
  return image;
}

TEST(CanMessageToRecord, WritesEveryFieldAtItsOffset) {
  EXPECT_TRUE(filledMessageImage().matches(toRecord(filledMessage())));
}

TEST(CanMessageToRecord, NewMessageGivesAllZeroRecord) {
  EXPECT_TRUE(RecordImage(kRecordSize, 0x00).matches(toRecord(CCMSG{})));
}

TEST(CanMessageToRecord, AllEightDataBytesTravelWhateverLenSays) {
  CCMSG message = filledMessage();
  message.set_Len(2);
  RecordImage expected = filledMessageImage();
  expected.putLittleEndian(4, 1, 2);
  EXPECT_TRUE(expected.matches(toRecord(message)));
}

TEST(CanMessageToRecord, MsgLostAndTstampNeverReachTheDriver) {
  struct Variant {
    uint8_t msgLost;
    uint32_t tstamp;
  };
  for (const Variant variant :
       {Variant{0, 0}, Variant{0xFF, 0}, Variant{0, UINT32_MAX}, Variant{1, 0x12345678}}) {
    CCMSG message = filledMessage();
    message.set_MsgLost(variant.msgLost);
    message.set_Tstamp(variant.tstamp);
    EXPECT_TRUE(filledMessageImage().matches(toRecord(message)))
        << "MsgLost " << int{variant.msgLost} << ", Tstamp " << variant.tstamp;
  }
}

std::vector<Field<CCMSG>> receivedFields() {
  std::vector<Field<CCMSG>> fields = {
      {"Id", 0, 4, 0x9F8E7D6C, [](const CCMSG& m) -> uint64_t { return m.get_Id(); }},
      {"Len", 4, 1, 0xC8, [](const CCMSG& m) -> uint64_t { return m.get_Len(); }},
      {"MsgLost", 5, 1, 0x03, [](const CCMSG& m) -> uint64_t { return m.get_MsgLost(); }},
      {"Extended", 6, 1, 0x01, [](const CCMSG& m) -> uint64_t { return m.get_Extended(); }},
      {"Remote", 7, 1, 0xA7, [](const CCMSG& m) -> uint64_t { return m.get_Remote(); }},
  };
  for (uint16_t k = 0; k < 8; ++k) {
    fields.push_back({"Data", std::size_t{8} + k, 1, uint64_t{0xB0} + k,
                      [k](const CCMSG& m) -> uint64_t { return m.get_Data(k); }});
  }
  return fields;
}

// The record's time stamp reaches no message.
const std::vector<ByteRange> kTstampBytes = {{16, 4}};

TEST(CanRecordToMessage, TableCoversTheRecord) {
  expectTableCoversRecord(kRecordSize, receivedFields(), kTstampBytes);
}

TEST(CanRecordToMessage, ReadsEveryFieldAndKeepsTheApplicationsTstamp) {
  const auto fields = receivedFields();
  for (uint8_t fill : kUnreadFills) {
    SCOPED_TRACE(::testing::Message() << "tstamp bytes 0x" << std::hex << int{fill});
    // Start from a message whose every value differs from the record's.
    CCMSG message = filledMessage();
    fromRecord(imageOf(kRecordSize, fill, fields).as<st_canmsg>(), message);
    expectFields(message, fields);
    EXPECT_EQ(message.get_Tstamp(), 0xCAFEF00Du);
  }
}

TEST(CanRecordToMessage, NewMessageKeepsTstampZero) {
  CCMSG message;
  fromRecord(RecordImage(kRecordSize, 0xFF).as<st_canmsg>(), message);
  EXPECT_EQ(message.get_Tstamp(), 0u);
  EXPECT_EQ(message.get_Id(), UINT32_MAX);
}

TEST(CanRecordToMessage, LenTwoStillOverwritesAllEightDataBytes) {
  RecordImage image(kRecordSize, 0x00);
  image.putLittleEndian(4, 1, 2);
  image.putLittleEndian(8, 8, 0x0807060504030201);
  CCMSG message = filledMessage();
  fromRecord(image.as<st_canmsg>(), message);
  EXPECT_EQ(message.get_Len(), 2);
  for (uint16_t k = 0; k < 8; ++k) {
    EXPECT_EQ(message.get_Data(k), k + 1) << "data byte " << k;
  }
}

TEST(CanMessageRoundTrip, RecordBackToMessageGivesTheSameTransmittedValues) {
  const CCMSG sent = filledMessage();
  CCMSG received;
  received.set_Tstamp(42);
  fromRecord(toRecord(sent), received);
  EXPECT_EQ(received.get_Id(), sent.get_Id());
  EXPECT_EQ(received.get_Len(), sent.get_Len());
  EXPECT_EQ(received.get_Extended(), sent.get_Extended());
  EXPECT_EQ(received.get_Remote(), sent.get_Remote());
  for (uint16_t k = 0; k < 8; ++k) {
    EXPECT_EQ(received.get_Data(k), sent.get_Data(k)) << "data byte " << k;
  }
  EXPECT_EQ(received.get_MsgLost(), 0) << "msgLost is not transmitted";
  EXPECT_EQ(received.get_Tstamp(), 42u);
}

}  // namespace
