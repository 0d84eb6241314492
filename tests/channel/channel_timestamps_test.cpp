// The driver's time stamps handed on to received messages, a setting of the channel object:
// off unless asked for, and then on every reception path.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include <vel/VelAPI_Interface.h>

#include "message_images.h"
#include "recording_fixture.h"

namespace {

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using VelRec::Answer;
using VelRec::expectReceivedAs;
using VelRec::filledMessage;
using VelRec::filledRecord;
using VelRec::Output;
using VelRec::recordsOutput;

// Positions of the record buffer and the count among the driver's parameters, counted from 0 and
// the same for canRead and canReadNoWait.
constexpr int kRecordsParameter = 1;
constexpr int kCountParameter = 2;

// Each reception path delivers two records (one for the single forms) and returns the
// messages it wrote.
struct ReceptionPath {
  // The driver function to script. The single and the array form of a reception share it, so batch
  // has to tell them apart.
  const char* exportName;
  bool batch;
  // A plain function pointer is enough, as the lambdas in the table capture nothing.
  eErrorCodesCanChannel (*call)(CCanChannel&, std::span<CCMSG>);
};

const ReceptionPath kPaths[] = {
    {"canRead", false, [](CCanChannel& c, std::span<CCMSG> m) { return c.CanRead(m[0]); }},
    {"canRead", true,
     [](CCanChannel& c, std::span<CCMSG> m) {
       // Goes in as the room in the span. What comes back in it is dropped, because these tests
       // look only at the messages.
       uint32_t count = static_cast<uint32_t>(m.size());
       return c.CanRead(m, count);
     }},
    {"canReadNoWait", false,
     [](CCanChannel& c, std::span<CCMSG> m) { return c.CanReadNoWait(m[0]); }},
    {"canReadNoWait", true,
     [](CCanChannel& c, std::span<CCMSG> m) {
       uint32_t count = static_cast<uint32_t>(m.size());
       return c.CanReadNoWait(m, &count);
     }},
};

// Gives names such as canReadArray. They have to be unique within the suite and made of letters,
// digits and underscores, or GoogleTest rejects them.
std::string pathName(const testing::TestParamInfo<ReceptionPath>& info) {
  return std::string(info.param.exportName) + (info.param.batch ? "Array" : "Single");
}

class DriverTimestamps : public VelRec::RecordingDriverTest,
                         public testing::WithParamInterface<ReceptionPath> {
 protected:
  void SetUp() override {
    // The base class has to set up first, since openOn already works with the recording driver.
    RecordingDriverTest::SetUp();
    openOn(channel_, VIRTUAL_DEVICE_1_CH1);
  }

  // Seeds 3 and 4 differ from the seeds 0 and 1 of the receiving messages, so a field left over
  // from before cannot pass for a delivered one. The time stamps, for example, are 0xCAFE0003 here
  // and 0x7000 there.
  std::vector<st_canmsg> records() const {
    return GetParam().batch ? std::vector<st_canmsg>{filledRecord(3), filledRecord(4)}
                            : std::vector<st_canmsg>{filledRecord(3)};
  }

  // One reception into messages filled from seed 0 on, the driver delivering records().
  std::vector<CCMSG> receive() {
    const std::vector<st_canmsg> delivered = records();
    Answer answer{0, {recordsOutput(kRecordsParameter, delivered)}};
    // Only the array forms get a count written back, 2 for the two records; for the single forms
    // none is scripted.
    if (GetParam().batch) {
      answer.outputs.push_back(Output::of(kCountParameter, static_cast<int32_t>(delivered.size())));
    }
    driver().script(GetParam().exportName, answer);
    std::vector<CCMSG> messages;
    // The vector becomes the span handed to the channel, so it needs one message for each
    // delivered record. The single forms use only the first element.
    for (std::size_t i = 0; i < delivered.size(); ++i) {
      messages.push_back(filledMessage(static_cast<uint8_t>(i)));
    }
    EXPECT_EQ(GetParam().call(channel_, messages), CAN_SUCCESS);
    return messages;
  }

  CCanChannel channel_;
};

TEST_P(DriverTimestamps, OffByDefaultLeavesEveryTstampAsItWas) {
  EXPECT_FALSE(channel_.CanGetDriverTimestamps());
  const std::vector<CCMSG> messages = receive();
  const std::vector<st_canmsg> delivered = records();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // All other fields must come from the record while the time stamp stays that of the message
    // before the call: 0x7000 for the first and 0x7001 for the second.
    expectReceivedAs(messages[i], delivered[i],
                     filledMessage(static_cast<uint8_t>(i)).get_Tstamp());
  }
}

TEST_P(DriverTimestamps, OnSetsEachTstampToItsRecordsTimeStamp) {
  EXPECT_EQ(channel_.CanSetDriverTimestamps(true), CAN_SUCCESS);
  EXPECT_TRUE(channel_.CanGetDriverTimestamps());
  const std::vector<CCMSG> messages = receive();
  const std::vector<st_canmsg> delivered = records();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // Each message takes the stamp of its own record, 0xCAFE0003 and then 0xCAFE0004, so a stamp
    // copied from the first record to all messages would fail.
    expectReceivedAs(messages[i], delivered[i], delivered[i].tstamp);
  }
}

TEST_P(DriverTimestamps, OffAgainLeavesTstampAgain) {
  ASSERT_EQ(channel_.CanSetDriverTimestamps(true), CAN_SUCCESS);
  ASSERT_EQ(channel_.CanSetDriverTimestamps(false), CAN_SUCCESS);
  EXPECT_FALSE(channel_.CanGetDriverTimestamps());
  const std::vector<CCMSG> messages = receive();
  // The setting was on in between, so this fails if switching off does not take effect: the stamp
  // would be 0xCAFE0003 instead of 0x7000.
  EXPECT_EQ(messages[0].get_Tstamp(), filledMessage(0).get_Tstamp());
}

// Runs each of the three tests above once for each of the four paths, twelve tests in all.
INSTANTIATE_TEST_SUITE_P(AllReceptions, DriverTimestamps, testing::ValuesIn(kPaths), pathName);

using DriverTimestampSetting = VelRec::RecordingDriverTest;

TEST_F(DriverTimestampSetting, IsKeptAcrossOpenAndCloseAndCallsNoDriver) {
  CCanChannel channel;
  EXPECT_EQ(channel.CanSetDriverTimestamps(true), CAN_SUCCESS);
  EXPECT_TRUE(driver().calls().empty()) << "a setting of the object, not of the driver";
  openOn(channel, ORMA_PCI_1_CH1);
  EXPECT_TRUE(channel.CanGetDriverTimestamps()) << "after CanOpen";
  ASSERT_EQ(channel.CanClose(), CAN_SUCCESS);
  EXPECT_TRUE(channel.CanGetDriverTimestamps()) << "after CanClose";
  // The second open uses the overload with a baud rate, so that both ways of opening are shown to
  // leave the setting alone.
  scriptOpen();
  ASSERT_EQ(channel.CanOpen(ORMA_PCI_1_CH2, KBITS250, ECHO_OFF, 100, 100, "again"), CAN_SUCCESS);
  EXPECT_TRUE(channel.CanGetDriverTimestamps()) << "after CanOpen with a baud rate";

  // Still in force on the reopened channel.
  CCMSG message = filledMessage(1);
  driver().script("canRead", Answer{0, {Output::of(kRecordsParameter, filledRecord(9))}});
  ASSERT_EQ(channel.CanRead(message), CAN_SUCCESS);
  // The stamp is now 0xCAFE0009 and no longer the 0x7001 the message started with, so the setting
  // still works and is not merely reported.
  EXPECT_EQ(message.get_Tstamp(), filledRecord(9).tstamp);

  // A setting of each object: another channel still starts with it off.
  CCanChannel other;
  EXPECT_FALSE(other.CanGetDriverTimestamps());
}

TEST_F(DriverTimestampSetting, AFailedReadChangesNoTstamp) {
  CCanChannel channel;
  openOn(channel, ORMA_PCI_1_CH1);
  ASSERT_EQ(channel.CanSetDriverTimestamps(true), CAN_SUCCESS);
  CCMSG message = filledMessage(2);
  // The driver writes a complete record and still reports -1, which is CAN_RX_TIMEOUT. The channel
  // has to go by the status: the stamp stays 0x7002 and does not become 0xCAFE0005.
  driver().script("canRead", Answer{-1, {Output::of(kRecordsParameter, filledRecord(5))}});
  EXPECT_EQ(channel.CanRead(message), CAN_RX_TIMEOUT);
  EXPECT_EQ(message.get_Tstamp(), filledMessage(2).get_Tstamp());
}

}  // namespace
