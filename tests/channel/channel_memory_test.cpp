// The array forms when their scratch buffer cannot be had: this program links the replaced
// global allocation functions, so that a test can make the next array allocation fail.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include <vel/VelAPI_Interface.h>

#include "channel/scratch_records.h"
#include "message_images.h"
#include "recording_fixture.h"
#include "refusable_allocation.h"

namespace {

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using VelRec::expectSameMessage;
using VelRec::filledMessage;

class NoScratchMemory : public VelRec::RecordingDriverTest {
 protected:
  void SetUp() override {
    RecordingDriverTest::SetUp();
    openOn(channel_, ORMA_PCI_4_CH1);
  }
  void TearDown() override {
    VelRec::refuseNothrowArrays = false;
    RecordingDriverTest::TearDown();
  }
  CCanChannel channel_;
};

TEST_F(NoScratchMemory, EveryArrayFormReportsItWithoutCallingTheDriver) {
  using Batch = eErrorCodesCanChannel (*)(CCanChannel&, std::span<CCMSG>, uint32_t&);
  const Batch batches[] = {
      [](CCanChannel& c, std::span<CCMSG> s, uint32_t& n) {
        return c.CanSend(std::span<const CCMSG>(s), n);
      },
      [](CCanChannel& c, std::span<CCMSG> s, uint32_t& n) { return c.CanWrite(s, &n); },
      [](CCanChannel& c, std::span<CCMSG> s, uint32_t& n) { return c.CanConfirmedTransmit(s, &n); },
      [](CCanChannel& c, std::span<CCMSG> s, uint32_t& n) { return c.CanRead(s, n); },
      [](CCanChannel& c, std::span<CCMSG> s, uint32_t& n) { return c.CanReadNoWait(s, &n); },
  };
  for (std::size_t b = 0; b < std::size(batches); ++b) {
    SCOPED_TRACE(b);
    std::vector<CCMSG> messages{filledMessage(1), filledMessage(2), filledMessage(3)};
    uint32_t count = 2;
    VelRec::refuseNothrowArrays = true;
    const eErrorCodesCanChannel status = batches[b](channel_, messages, count);
    VelRec::refuseNothrowArrays = false;
    EXPECT_EQ(status, CAN_NO_MEMORY_AVAILABLE);
    EXPECT_EQ(count, 2u);
    for (uint8_t i = 0; i < 3; ++i) expectSameMessage(messages[i], filledMessage(i + 1));
  }
  EXPECT_TRUE(driver().calls().empty());

  // With memory back the same call goes through, so it was the memory that stopped it.
  std::vector<CCMSG> messages{filledMessage(1), filledMessage(2)};
  uint32_t count = 2;
  EXPECT_EQ(channel_.CanWrite(messages, &count), CAN_SUCCESS);
  EXPECT_EQ(driver().callNames(), std::vector<std::string>{"canWrite"});
}

TEST(ScratchRecords, AreZeroFilled) {
  const auto records = Vel::Channel::allocateRecords(5);
  ASSERT_NE(records, nullptr);
  const st_canmsg zero{};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(std::memcmp(&records[i], &zero, sizeof zero), 0) << i;
  }
}

TEST(ScratchRecords, ACountWhoseByteSizeWouldWrapGetsNoBuffer) {
  // count × 20 wraps to a small size here; a buffer of that size would be overrun.
  EXPECT_EQ(Vel::Channel::allocateRecords(SIZE_MAX / sizeof(st_canmsg) + 1), nullptr);
  EXPECT_EQ(Vel::Channel::allocateRecords(SIZE_MAX), nullptr);
}

}  // namespace
