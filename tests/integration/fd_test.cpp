// CAN FD on the simulator between channels of one process: FD mode and the data bit rate, FD
// frames beside classic ones, what a classic channel never sees, what is refused.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim_session.h"

namespace Vel::SimTest {
namespace {

constexpr eNetNumbers kNet = VIRTUAL_DEVICE_3_CH1;
constexpr uint32_t kRingFrames = 2048;

CCMSGFD fdFrame(uint32_t id, uint8_t len, bool brs = true, bool extended = false) {
  CCMSGFD frame;
  frame.set_Id(id);
  frame.set_Len(len);
  frame.set_Fd(1);
  frame.set_Brs(brs ? 1 : 0);
  frame.set_Extended(extended ? 1 : 0);
  for (uint16_t k = 0; k < len; ++k) frame.set_Data(k, static_cast<uint8_t>(id + k));
  return frame;
}

CCMSGFD classicFrame(uint32_t id, uint8_t len) {
  CCMSGFD frame;
  frame.set_Id(id);
  frame.set_Len(len);
  for (uint16_t k = 0; k < len; ++k) frame.set_Data(k, static_cast<uint8_t>(0xC0 + k));
  return frame;
}

std::unique_ptr<CCanChannel> openFdChannel(eNetNumbers net, ChannelOptions options = {}) {
  auto channel = openChannel(net, options);
  EXPECT_EQ(channel->CanSetFdMode(true, 0), CAN_SUCCESS);
  return channel;
}

std::vector<CCMSGFD> drainFd(CCanChannel& channel) {
  std::vector<CCMSGFD> all;
  std::vector<CCMSGFD> batch(64);
  for (;;) {
    uint32_t count = static_cast<uint32_t>(batch.size());
    if (channel.CanReadFdNoWait(batch, &count) != CAN_SUCCESS) return all;
    all.insert(all.end(), batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(count));
  }
}

void expectSameFd(const CCMSGFD& expected, const CCMSGFD& actual) {
  EXPECT_EQ(actual.get_Id(), expected.get_Id());
  EXPECT_EQ(actual.get_Len(), expected.get_Len());
  EXPECT_EQ(actual.get_Fd(), expected.get_Fd());
  EXPECT_EQ(actual.get_Brs(), expected.get_Brs());
  EXPECT_EQ(actual.get_Extended(), expected.get_Extended());
  EXPECT_EQ(actual.get_Remote(), expected.get_Remote());
  for (uint16_t k = 0; k < 64; ++k) EXPECT_EQ(actual.get_Data(k), expected.get_Data(k)) << k;
}

TEST(Fd, FramesOfEveryLengthAndKindArriveInOrderWithClassicOnesBetween) {
  auto a = openFdChannel(kNet);
  auto b = openFdChannel(kNet);
  std::vector<CCMSGFD> sent;
  const uint8_t kLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  for (const uint8_t len : kLengths) {
    sent.push_back(fdFrame(0x100U + len, len, true, false));
    sent.push_back(fdFrame(0x1000000U + len, len, false, true));
    sent.push_back(classicFrame(0x7F0U + len % 8, static_cast<uint8_t>(len % 9)));
  }
  uint32_t count = static_cast<uint32_t>(sent.size());
  ASSERT_EQ(a->CanSendFd(sent, &count), CAN_SUCCESS);
  EXPECT_EQ(count, sent.size());
  const std::vector<CCMSGFD> received = drainFd(*b);
  ASSERT_EQ(received.size(), sent.size());
  uint32_t previous = received[0].get_Tstamp();
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    expectSameFd(sent[i], received[i]);
    EXPECT_EQ(received[i].get_MsgLost(), 0);
    EXPECT_GE(received[i].get_Tstamp(), previous) << "stamped by the driver, in bus order";
    previous = received[i].get_Tstamp();
  }
}

TEST(Fd, AClassicChannelSeesTheClassicFramesOnlyAndLosesNoneToFdTraffic) {
  auto sender = openFdChannel(kNet);
  auto classic = openChannel(kNet);
  auto fdReader = openChannel(kNet);  // reads FD records, but in classic mode
  ASSERT_EQ(sender->CanSendFd(classicFrame(0x111, 2)), CAN_SUCCESS);
  ASSERT_EQ(sender->CanSendFd(fdFrame(0x222, 64)), CAN_SUCCESS);
  ASSERT_EQ(sender->CanSendFd(classicFrame(0x333, 8)), CAN_SUCCESS);
  EXPECT_EQ(idsOf(drain(*classic)), (std::vector<uint32_t>{0x111, 0x333}));
  const std::vector<CCMSGFD> seenFd = drainFd(*fdReader);
  ASSERT_EQ(seenFd.size(), 2U);
  EXPECT_EQ(seenFd[0].get_Id(), 0x111U);
  EXPECT_EQ(seenFd[1].get_Id(), 0x333U);

  // The ring overrun by FD frames: the one classic frame it overwrote is the only loss.
  ASSERT_EQ(sender->CanSendFd(classicFrame(0x444, 1)), CAN_SUCCESS);
  std::vector<CCMSGFD> flood(kRingFrames + 100, fdFrame(0x222, 64));
  uint32_t count = static_cast<uint32_t>(flood.size());
  ASSERT_EQ(sender->CanSendFd(flood, &count), CAN_SUCCESS);
  ASSERT_EQ(sender->CanSendFd(classicFrame(0x555, 8)), CAN_SUCCESS);
  const std::vector<CCMSG> seen = drain(*classic);
  ASSERT_EQ(idsOf(seen), std::vector<uint32_t>{0x555});
  EXPECT_EQ(seen[0].get_MsgLost(), 1) << "0x444 alone, none of the FD frames";
  const std::vector<CCMSGFD> seenAfter = drainFd(*fdReader);
  ASSERT_EQ(seenAfter.size(), 1U);
  EXPECT_EQ(seenAfter[0].get_MsgLost(), 1);
}

TEST(Fd, AnFdChannelThatFallsBehindCountsTheFdFramesItLost) {
  auto sender = openFdChannel(kNet);
  auto reader = openFdChannel(kNet);
  std::vector<CCMSGFD> flood(kRingFrames + 10, fdFrame(0x222, 12));
  uint32_t count = static_cast<uint32_t>(flood.size());
  ASSERT_EQ(sender->CanSendFd(flood, &count), CAN_SUCCESS);
  CCMSGFD first;
  ASSERT_EQ(reader->CanReadFdNoWait(first), CAN_SUCCESS);
  EXPECT_EQ(first.get_MsgLost(), 10);
}

TEST(Fd, FdModeIsPerChannelOffAfterOpenAndRefusesClassicReads) {
  auto a = openFdChannel(kNet);
  auto b = openChannel(kNet);
  bool on = false;
  uint32_t rate = 0;
  ASSERT_EQ(a->CanGetFdMode(&on, &rate), CAN_SUCCESS);
  EXPECT_TRUE(on);
  EXPECT_EQ(rate, 2'000'000U) << "a net starts at 2 Mbit/s";
  ASSERT_EQ(b->CanGetFdMode(&on, &rate), CAN_SUCCESS);
  EXPECT_FALSE(on);
  CCMSG classic;
  EXPECT_EQ(a->CanReadNoWait(classic), CAN_INVALID_PARAMETER);

  ASSERT_EQ(a->CanOpen(kNet, KBITS500, ECHO_OFF, 100, 100, "again"), CAN_SUCCESS);
  ASSERT_EQ(a->CanGetFdMode(&on, &rate), CAN_SUCCESS);
  EXPECT_FALSE(on) << "off after every open";
  EXPECT_EQ(a->CanSendFd(fdFrame(0x1, 8)), CAN_INVALID_PARAMETER);
}

TEST(Fd, TheDataBitRateIsTheNetsAndMustSuitIt) {
  auto a = openChannel(kNet, {.baud = KBITS500});
  auto b = openChannel(kNet, {.baud = KBITS500});
  struct RateCase {
    uint32_t rate;
    eErrorCodesCanChannel status;
    uint32_t after;
  };
  const RateCase kCases[] = {
      {5'000'000, CAN_SUCCESS, 5'000'000},
      {0, CAN_SUCCESS, 5'000'000},  // 0 keeps the net's
      {500'000, CAN_SUCCESS, 500'000},
      {499'999, CAN_INVALID_PARAMETER, 500'000},
      {10'000'000, CAN_SUCCESS, 10'000'000},
      {10'000'001, CAN_INVALID_PARAMETER, 10'000'000},
      {0xFFFFFFFFU, CAN_INVALID_PARAMETER, 10'000'000},
  };
  for (const RateCase& c : kCases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(a->CanSetFdMode(true, c.rate), c.status);
    bool on = false;
    uint32_t rate = 0;
    ASSERT_EQ(b->CanGetFdMode(&on, &rate), CAN_SUCCESS);
    EXPECT_EQ(rate, c.after) << "every channel of the net sees the net's rate";
    EXPECT_FALSE(on) << "FD mode stays the other channel's own";
  }
  bool on = true;
  EXPECT_EQ(a->CanGetFdMode(nullptr, nullptr), CAN_INVALID_PARAMETER);
  auto kLine = openChannel(KLINE_UNIT_CH1, {.baud = KLINE10400});
  EXPECT_EQ(kLine->CanSetFdMode(true, 0), CAN_NOT_SUPPORTED);
  CCMSGFD frame = classicFrame(0x12, 1);
  EXPECT_EQ(kLine->CanSendFd(frame), CAN_NOT_SUPPORTED);
  EXPECT_EQ(kLine->CanReadFdNoWait(frame), CAN_NOT_SUPPORTED);
  uint32_t rate = 0;
  ASSERT_EQ(kLine->CanGetFdMode(&on, &rate), CAN_SUCCESS);
  EXPECT_FALSE(on);
}

TEST(Fd, ABatchWithOneFrameThatCannotBeSentSendsNothing) {
  auto a = openFdChannel(kNet);
  auto b = openFdChannel(kNet);
  CCMSGFD remoteFd = fdFrame(0x5, 8);
  remoteFd.set_Remote(1);
  CCMSGFD tooWide = fdFrame(0x800, 8);  // 12 bits in a standard identifier
  CCMSGFD brsClassic = classicFrame(0x6, 8);
  brsClassic.set_Brs(1);
  for (const CCMSGFD& bad : {fdFrame(0x7, 9), remoteFd, tooWide, brsClassic}) {
    const std::vector<CCMSGFD> batch{fdFrame(0x1, 64), bad, classicFrame(0x2, 1)};
    uint32_t count = 3;
    EXPECT_EQ(a->CanSendFd(batch, &count), CAN_INVALID_PARAMETER) << bad.get_Id();
    EXPECT_TRUE(drainFd(*b).empty()) << bad.get_Id();
  }
}

TEST(Fd, ClassicChannelsAndFdChannelsTalkInClassicFrames) {
  auto fd = openFdChannel(kNet);
  auto classic = openChannel(kNet);
  ASSERT_EQ(classic->CanSend(message(0x321, {1, 2, 3})), CAN_SUCCESS);
  const std::vector<CCMSGFD> got = drainFd(*fd);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].get_Fd(), 0);
  EXPECT_EQ(got[0].get_Len(), 3);
  EXPECT_EQ(got[0].get_Data(2), 3);
  EXPECT_EQ(got[0].get_Data(8), 0);
  ASSERT_EQ(fd->CanSendFd(classicFrame(0x123, 4)), CAN_SUCCESS);
  EXPECT_EQ(idsOf(drain(*classic)), std::vector<uint32_t>{0x123});
}

TEST(Fd, BusLoadAndCountersTakeAnFdFramesBytes) {
  auto a = openFdChannel(kNet);
  auto b = openFdChannel(kNet);
  CBusload load;
  ASSERT_EQ(b->CanGetBusloadExtended(load), CAN_SUCCESS);  // starts a window
  ASSERT_EQ(a->CanSendFd(fdFrame(0x10, 64)), CAN_SUCCESS);
  ASSERT_EQ(a->CanSendFd(fdFrame(0x18000000, 20, false, true)), CAN_SUCCESS);
  ASSERT_EQ(b->CanGetBusloadExtended(load), CAN_SUCCESS);
  EXPECT_EQ(load.get_StandardFrameCounter(), 1U);
  EXPECT_EQ(load.get_StandardFrameByteCoutner(), 64U);
  EXPECT_EQ(load.get_ExtendedFrameCounter(), 1U);
  EXPECT_EQ(load.get_ExtendedFrameByteCounter(), 20U);
}

}  // namespace
}  // namespace Vel::SimTest
