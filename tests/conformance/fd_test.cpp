// CAN FD on a driver that has it: FD frames of every length and kind between channels and
// processes, what a channel in classic mode never sees, and what a send refuses.
#include <cstdint>
#include <string>
#include <vector>

#include "peer_process.h"
#include "session.h"

namespace Vel::Conformance {
namespace {

using Vel::TestSupport::PeerProcess;

const uint8_t kFdLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

CCMSGFD fdFrame(uint32_t id, uint8_t len, bool brs, bool extended) {
  CCMSGFD frame;
  frame.set_Id(id);
  frame.set_Len(len);
  frame.set_Fd(1);
  frame.set_Brs(brs ? 1 : 0);
  frame.set_Extended(extended ? 1 : 0);
  for (uint16_t k = 0; k < len; ++k) frame.set_Data(k, static_cast<uint8_t>(id * 3 + k * 29));
  return frame;
}

CCMSGFD classicFrame(uint32_t id, uint8_t len) {
  CCMSGFD frame;
  frame.set_Id(id);
  frame.set_Len(len);
  for (uint16_t k = 0; k < len; ++k) frame.set_Data(k, static_cast<uint8_t>(0xA0 + k));
  return frame;
}

// Every FD length, with and without BRS, standard and extended.
std::vector<CCMSGFD> everyKindOfFdFrame() {
  std::vector<CCMSGFD> frames;
  uint32_t n = 0;
  for (const uint8_t len : kFdLengths) {
    for (const bool brs : {false, true}) {
      for (const bool extended : {false, true}) {
        frames.push_back(
            fdFrame(extended ? 0x18DA0000U + 2 * n : 0x100U + 2 * n, len, brs, extended));
        ++n;
      }
    }
  }
  return frames;
}

// The frame as sent, id aside: length, kind, and every byte up to the length.
testing::AssertionResult sameFdFrame(const CCMSGFD& expected, const CCMSGFD& actual) {
  if (actual.get_Len() != expected.get_Len() || actual.get_Fd() != expected.get_Fd() ||
      actual.get_Brs() != expected.get_Brs() || actual.get_Extended() != expected.get_Extended() ||
      actual.get_Remote() != expected.get_Remote()) {
    return testing::AssertionFailure()
           << "frame " << std::hex << expected.get_Id() << ": len " << std::dec
           << int{actual.get_Len()} << " fd " << int{actual.get_Fd()} << " brs "
           << int{actual.get_Brs()} << " extended " << int{actual.get_Extended()};
  }
  for (uint16_t k = 0; k < expected.get_Len(); ++k) {
    if (actual.get_Data(k) != expected.get_Data(k)) {
      return testing::AssertionFailure()
             << "frame " << std::hex << expected.get_Id() << ": byte " << std::dec << k;
    }
  }
  return testing::AssertionSuccess();
}

std::unique_ptr<CCanChannel> openFdChannel(ChannelOptions options = {}) {
  auto channel = openChannel(options);
  EXPECT_EQ(channel->CanSetFdMode(true, 0), CAN_SUCCESS);
  return channel;
}

// Exactly count frames, each waited for; fewer when one does not come.
std::vector<CCMSGFD> readFdFrames(CCanChannel& channel, size_t count) {
  std::vector<CCMSGFD> frames;
  for (size_t i = 0; i < count; ++i) {
    CCMSGFD frame;
    if (channel.CanReadFd(frame) != CAN_SUCCESS) break;
    frames.push_back(frame);
  }
  return frames;
}

TEST(Fd, FramesOfEveryLengthAndKindReachAnotherChannelByteForByte) {
  auto a = openFdChannel();
  auto b = openFdChannel();
  const std::vector<CCMSGFD> sent = everyKindOfFdFrame();
  uint32_t count = static_cast<uint32_t>(sent.size());
  ASSERT_EQ(a->CanSendFd(sent, &count), CAN_SUCCESS);
  ASSERT_EQ(count, sent.size());
  const std::vector<CCMSGFD> received = readFdFrames(*b, sent.size());
  ASSERT_EQ(received.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(received[i].get_Id(), sent[i].get_Id());
    EXPECT_TRUE(sameFdFrame(sent[i], received[i]));
    EXPECT_EQ(received[i].get_MsgLost(), 0);
    EXPECT_EQ(received[i].get_Esi(), 0) << "an error-active sender";
  }
}

TEST(Fd, AChannelInClassicModeSeesNoFdFrameAndLosesNone) {
  auto sender = openFdChannel();
  auto classic = openChannel();
  auto fdReader = openChannel();  // FD records, classic mode
  ASSERT_EQ(sender->CanSendFd(classicFrame(0x111, 3)), CAN_SUCCESS);
  ASSERT_EQ(sender->CanSendFd(fdFrame(0x222, 64, true, false)), CAN_SUCCESS);
  ASSERT_EQ(sender->CanSendFd(classicFrame(0x333, 8)), CAN_SUCCESS);
  EXPECT_EQ(idsOf(readFrames(*classic, 2)), (std::vector<uint32_t>{0x111, 0x333}));
  const std::vector<CCMSGFD> seenFd = readFdFrames(*fdReader, 2);
  ASSERT_EQ(seenFd.size(), 2U);
  EXPECT_EQ(seenFd[0].get_Id(), 0x111U);
  EXPECT_TRUE(sameFdFrame(classicFrame(0x111, 3), seenFd[0]));
  EXPECT_EQ(seenFd[1].get_Id(), 0x333U);

  // More FD frames than a channel that does not read can hold, none of them its loss; sent in
  // confirmed batches, each of which has reached every channel before the next goes, as the
  // loss cases send theirs.
  const std::vector<CCMSGFD> batch(64, fdFrame(0x222, 64, true, false));
  for (uint32_t sent = 0; sent < driver().floodFrames; sent += 64) {
    uint32_t count = static_cast<uint32_t>(batch.size());
    ASSERT_EQ(sender->CanConfirmedTransmitFd(batch, &count), CAN_SUCCESS) << "from frame " << sent;
    ASSERT_EQ(count, batch.size());
  }
  ASSERT_EQ(sender->CanSendFd(classicFrame(0x444, 1)), CAN_SUCCESS);
  const std::vector<CCMSG> after = readFrames(*classic, 1);
  ASSERT_EQ(idsOf(after), std::vector<uint32_t>{0x444});
  EXPECT_EQ(after[0].get_MsgLost(), 0);
  const std::vector<CCMSGFD> afterFd = readFdFrames(*fdReader, 1);
  ASSERT_EQ(afterFd.size(), 1U);
  EXPECT_EQ(afterFd[0].get_Id(), 0x444U);
  EXPECT_EQ(afterFd[0].get_MsgLost(), 0);
  EXPECT_EQ(lostFramesOf(*classic), 0U);
  EXPECT_EQ(lostFramesOf(*fdReader), 0U);
  CCMSG nothing;
  EXPECT_EQ(classic->CanReadNoWait(nothing), CAN_RX_TIMEOUT) << "no FD frame behind them";
}

TEST(Fd, FdModeIsOffAfterOpenAndClassicReadsAreRefusedWhileItIsOn) {
  auto a = openChannel();
  bool on = true;
  uint32_t rate = 0;
  ASSERT_EQ(a->CanGetFdMode(&on, &rate), CAN_SUCCESS);
  EXPECT_FALSE(on);
  ASSERT_EQ(a->CanSetFdMode(true, 0), CAN_SUCCESS);
  ASSERT_EQ(a->CanGetFdMode(&on, &rate), CAN_SUCCESS);
  EXPECT_TRUE(on);
  CCMSG classic;
  EXPECT_EQ(a->CanReadNoWait(classic), CAN_INVALID_PARAMETER);
  EXPECT_EQ(a->CanGetFdMode(nullptr, &rate), CAN_INVALID_PARAMETER);
  ASSERT_EQ(a->CanOpen(driver().net, KBITS500, ECHO_OFF, 100, 100, "again"), CAN_SUCCESS);
  ASSERT_EQ(a->CanGetFdMode(&on, &rate), CAN_SUCCESS);
  EXPECT_FALSE(on) << "off after every open";
  EXPECT_EQ(a->CanReadNoWait(classic), CAN_RX_TIMEOUT);
}

TEST(Fd, ASendRefusesWhatCannotBeSentAndSendsNothingOfItsBatch) {
  auto fd = openFdChannel();
  auto classicMode = openChannel();
  auto reader = openFdChannel({.rxTimeoutMs = 500});
  CCMSGFD remoteFd = fdFrame(0x5, 8, false, false);
  remoteFd.set_Remote(1);
  CCMSGFD brsClassic = classicFrame(0x6, 8);
  brsClassic.set_Brs(1);
  struct Refused {
    const char* what;
    CCanChannel* from;
    CCMSGFD frame;
  };
  const Refused kRefused[] = {
      {"a length that is no FD length", fd.get(), fdFrame(0x7, 9, true, false)},
      {"a remote FD frame", fd.get(), remoteFd},
      {"BRS on a classic frame", fd.get(), brsClassic},
      {"more than 8 bytes in a classic frame", fd.get(), classicFrame(0x8, 12)},
      {"an FD frame in classic mode", classicMode.get(), fdFrame(0x9, 8, false, false)},
  };
  for (const Refused& c : kRefused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.from->CanSendFd(c.frame), CAN_INVALID_PARAMETER);
    const std::vector<CCMSGFD> batch{classicFrame(0x1, 1), c.frame, classicFrame(0x2, 2)};
    uint32_t count = 3;
    EXPECT_EQ(c.from->CanSendFd(batch, &count), CAN_INVALID_PARAMETER);
    EXPECT_EQ(c.from->CanConfirmedTransmitFd(batch, &count), CAN_INVALID_PARAMETER);
  }
  ASSERT_EQ(fd->CanSendFd(classicFrame(kMarkerId, 0)), CAN_SUCCESS);
  const std::vector<CCMSGFD> seen = readFdFrames(*reader, 1);
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].get_Id(), kMarkerId) << "nothing of a refused batch went out before it";
}

TEST(CrossProcessFd, FramesOfEveryLengthAndKindGoThereAndBack) {
  const std::vector<CCMSGFD> sent = everyKindOfFdFrame();
  auto local = openFdChannel({.rxTimeoutMs = 10'000});
  PeerProcess peer(
      VEL_CONFORMANCE_PEER_PATH,
      {"fdecho", std::to_string(static_cast<int>(driver().net)), std::to_string(sent.size())});
  ASSERT_EQ(peer.readLine(), "ready");
  // One at a time, so that what the peer holds never overflows however slowly it reads.
  for (const CCMSGFD& frame : sent) {
    ASSERT_EQ(local->CanSendFd(frame), CAN_SUCCESS);
    CCMSGFD echo;
    ASSERT_EQ(local->CanReadFd(echo), CAN_SUCCESS) << "echo of " << frame.get_Id();
    EXPECT_EQ(echo.get_Id(), frame.get_Id() + 1);
    EXPECT_TRUE(sameFdFrame(frame, echo));
    EXPECT_EQ(echo.get_MsgLost(), 0);
  }
  EXPECT_EQ(peer.wait(), 0);
}

}  // namespace
}  // namespace Vel::Conformance
