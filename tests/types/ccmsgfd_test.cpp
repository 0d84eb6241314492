#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include <vel/CCMSGFD.h>
#include "index_error.h"

namespace {

using Vel::Types::Testing::throwsCharPointer;
using Vel::Types::Testing::throwsConstCharPointer;
using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CCMSGFD;

constexpr uint16_t kDataBytes = 64;

struct Property {
  const char* name;
  uint64_t largest;
  std::function<void(CCMSGFD&, uint64_t)> set;
  std::function<uint64_t(const CCMSGFD&)> get;
};

#define VEL_BYTE_PROPERTY(Name)                                                            \
  Property {                                                                               \
#Name, UINT8_MAX, [](CCMSGFD& m, uint64_t v) { m.set_##Name(static_cast<uint8_t>(v)); }, \
        [](const CCMSGFD& m) -> uint64_t { return m.get_##Name(); } \
  }

const Property kProperties[] = {
    {"Id", UINT32_MAX, [](CCMSGFD& m, uint64_t v) { m.set_Id(static_cast<uint32_t>(v)); },
     [](const CCMSGFD& m) -> uint64_t { return m.get_Id(); }},
    VEL_BYTE_PROPERTY(Len),
    VEL_BYTE_PROPERTY(Extended),
    VEL_BYTE_PROPERTY(Remote),
    VEL_BYTE_PROPERTY(Fd),
    VEL_BYTE_PROPERTY(Brs),
    VEL_BYTE_PROPERTY(Esi),
    VEL_BYTE_PROPERTY(MsgLost),
    {"Tstamp", UINT32_MAX, [](CCMSGFD& m, uint64_t v) { m.set_Tstamp(static_cast<uint32_t>(v)); },
     [](const CCMSGFD& m) -> uint64_t { return m.get_Tstamp(); }},
};

#undef VEL_BYTE_PROPERTY

TEST(CCMSGFD, NewMessageIsAllZero) {
  const CCMSGFD message;
  for (const auto& property : kProperties) EXPECT_EQ(property.get(message), 0u) << property.name;
  for (uint16_t k = 0; k < kDataBytes; ++k) EXPECT_EQ(message.get_Data(k), 0) << "byte " << k;
}

TEST(CCMSGFD, SettersTakeAnyValueOfTheirWidthAndTouchNothingElse) {
  for (const auto& property : kProperties) {
    for (uint64_t value : {uint64_t{1}, uint64_t{200}, property.largest}) {
      CCMSGFD message;
      property.set(message, value);
      EXPECT_EQ(property.get(message), value) << property.name;
      for (const auto& other : kProperties) {
        if (&other != &property) {
          EXPECT_EQ(other.get(message), 0u) << other.name << " after setting " << property.name;
        }
      }
      for (uint16_t k = 0; k < kDataBytes; ++k) EXPECT_EQ(message.get_Data(k), 0) << k;
    }
  }
}

TEST(CCMSGFD, EveryDataIndexReachesItsOwnByteAndCopiesCarryThemAll) {
  CCMSGFD message;
  for (uint16_t k = 0; k < kDataBytes; ++k) message.set_Data(k, static_cast<uint8_t>(0x80 + k));
  message.set_Data(63, 0x01);
  const CCMSGFD copy = message;
  for (uint16_t k = 0; k < kDataBytes; ++k) {
    const uint8_t expected = k == 63 ? 0x01 : static_cast<uint8_t>(0x80 + k);
    EXPECT_EQ(message.get_Data(k), expected) << "byte " << k;
    EXPECT_EQ(copy.get_Data(k), expected) << "byte " << k << " of the copy";
  }
}

class CCMSGFDBadIndex : public ::testing::TestWithParam<uint16_t> {};

TEST_P(CCMSGFDBadIndex, ThrowsItsTextAndChangesNoByte) {
  const uint16_t index = GetParam();
  CCMSGFD message;
  for (uint16_t k = 0; k < kDataBytes; ++k) message.set_Data(k, static_cast<uint8_t>(k));
  EXPECT_TRUE(
      throwsCharPointer([&] { (void)message.get_Data(index); }, "IndexOutOfBoundException"));
  EXPECT_TRUE(throwsCharPointer([&] { message.set_Data(index, 0xEE); }, "IndexOutOfBound"));
  EXPECT_TRUE(
      throwsConstCharPointer([&] { (void)message.get_Data(index); }, "IndexOutOfBoundException"));
  EXPECT_TRUE(throwsConstCharPointer([&] { message.set_Data(index, 0xEE); }, "IndexOutOfBound"));
  for (uint16_t k = 0; k < kDataBytes; ++k) EXPECT_EQ(message.get_Data(k), k) << "byte " << k;
}

INSTANTIATE_TEST_SUITE_P(FirstBeyondAndLargest, CCMSGFDBadIndex,
                         ::testing::Values(uint16_t{64}, uint16_t{65}, uint16_t{65535}));

}  // namespace
