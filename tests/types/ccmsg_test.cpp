#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include <vel/CCMSG.h>
#include "index_error.h"

namespace {

using Vel::Types::Testing::throwsCharPointer;
using Vel::Types::Testing::throwsConstCharPointer;
using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CCMSG;

constexpr uint16_t kDataBytes = 8;

struct Property {
  const char* name;
  uint64_t largest;
  std::function<void(CCMSG&, uint64_t)> set;
  std::function<uint64_t(const CCMSG&)> get;
};

const Property kProperties[] = {
    {"Id", UINT32_MAX, [](CCMSG& m, uint64_t v) { m.set_Id(static_cast<uint32_t>(v)); },
     [](const CCMSG& m) -> uint64_t { return m.get_Id(); }},
    {"Len", UINT8_MAX, [](CCMSG& m, uint64_t v) { m.set_Len(static_cast<uint8_t>(v)); },
     [](const CCMSG& m) -> uint64_t { return m.get_Len(); }},
    {"MsgLost", UINT8_MAX, [](CCMSG& m, uint64_t v) { m.set_MsgLost(static_cast<uint8_t>(v)); },
     [](const CCMSG& m) -> uint64_t { return m.get_MsgLost(); }},
    {"Extended", UINT8_MAX, [](CCMSG& m, uint64_t v) { m.set_Extended(static_cast<uint8_t>(v)); },
     [](const CCMSG& m) -> uint64_t { return m.get_Extended(); }},
    {"Remote", UINT8_MAX, [](CCMSG& m, uint64_t v) { m.set_Remote(static_cast<uint8_t>(v)); },
     [](const CCMSG& m) -> uint64_t { return m.get_Remote(); }},
    {"Tstamp", UINT32_MAX, [](CCMSG& m, uint64_t v) { m.set_Tstamp(static_cast<uint32_t>(v)); },
     [](const CCMSG& m) -> uint64_t { return m.get_Tstamp(); }},
};

TEST(CCMSG, NewMessageIsAllZero) {
  const CCMSG message;
  for (const auto& property : kProperties) {
    EXPECT_EQ(property.get(message), 0u) << property.name;
  }
  for (uint16_t k = 0; k < kDataBytes; ++k) {
    EXPECT_EQ(message.get_Data(k), 0) << "data byte " << k;
  }
}

TEST(CCMSG, SettersTakeAnyValueOfTheirWidthAndTouchNothingElse) {
  for (const auto& property : kProperties) {
    for (uint64_t value : {uint64_t{1}, uint64_t{200}, property.largest}) {
      CCMSG message;
      property.set(message, value);
      EXPECT_EQ(property.get(message), value) << property.name;
      for (const auto& other : kProperties) {
        if (&other != &property) {
          EXPECT_EQ(other.get(message), 0u) << other.name << " after setting " << property.name;
        }
      }
    }
  }
}

TEST(CCMSG, EveryDataIndexReachesItsOwnByte) {
  CCMSG message;
  for (uint16_t k = 0; k < kDataBytes; ++k) {
    message.set_Data(k, static_cast<uint8_t>(0xA0 + k));
  }
  for (uint16_t k = 0; k < kDataBytes; ++k) {
    EXPECT_EQ(message.get_Data(k), 0xA0 + k) << "data byte " << k;
  }
  message.set_Data(7, 0xFF);
  EXPECT_EQ(message.get_Data(7), 0xFF);
  EXPECT_EQ(message.get_Data(6), 0xA6);
}

class CCMSGBadIndex : public ::testing::TestWithParam<uint16_t> {};

TEST_P(CCMSGBadIndex, ThrowsItsTextAndChangesNoByte) {
  const uint16_t index = GetParam();
  CCMSG message;
  for (uint16_t k = 0; k < kDataBytes; ++k) {
    message.set_Data(k, static_cast<uint8_t>(0x10 + k));
  }
  const CCMSG before = message;

  EXPECT_TRUE(
      throwsCharPointer([&] { (void)message.get_Data(index); }, "IndexOutOfBoundException"));
  EXPECT_TRUE(throwsCharPointer([&] { message.set_Data(index, 0xEE); }, "IndexOutOfBound"));
  EXPECT_TRUE(
      throwsConstCharPointer([&] { (void)message.get_Data(index); }, "IndexOutOfBoundException"));
  EXPECT_TRUE(throwsConstCharPointer([&] { message.set_Data(index, 0xEE); }, "IndexOutOfBound"));

  for (uint16_t k = 0; k < kDataBytes; ++k) {
    EXPECT_EQ(message.get_Data(k), before.get_Data(k)) << "data byte " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(FirstBeyondAndLargest, CCMSGBadIndex,
                         ::testing::Values(uint16_t{8}, uint16_t{9}, uint16_t{65535}));

}  // namespace
