// Frames between channels of one process: order, content, echo, reading and its limits,
// batches, confirmation and the transmit delay.
#include <chrono>
#include <future>
#include <span>
#include <thread>

#include "session.h"

namespace Vel::Conformance {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(Frames, ReachAnotherChannelInSendOrderWithTheirContent) {
  auto a = openChannel();
  auto b = openChannel();
  auto watcher = openChannel();
  const std::vector<CCMSG> sent = {
      message(0x123, {0x11, 0x22, 0x33}), message(0x1ABCDEF0, {0xDE, 0xAD}, true),
      message(0x7FF, {}, false, true), message(0x000, {1, 2, 3, 4, 5, 6, 7, 8})};
  ASSERT_EQ(a->CanSend(sent[0]), CAN_SUCCESS);
  ASSERT_EQ(a->CanWrite(sent[1]), CAN_SUCCESS);
  ASSERT_EQ(a->CanConfirmedTransmit(sent[2]), CAN_SUCCESS);
  uint32_t one = 1;
  ASSERT_EQ(a->CanSend(std::span<const CCMSG>(sent).subspan(3), one), CAN_SUCCESS);
  EXPECT_EQ(readUpToMarker(*a, *watcher).size(), sent.size());

  // Everything has arrived: one read takes what is there, up to its count.
  std::vector<CCMSG> received(10);
  uint32_t count = static_cast<uint32_t>(received.size());
  ASSERT_EQ(b->CanRead(received, count), CAN_SUCCESS);
  ASSERT_EQ(count, sent.size() + 1) << "the frames and the marker";
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_TRUE(sameFrame(sent[i], received[i])) << i;
    EXPECT_EQ(received[i].get_MsgLost(), 0);
  }
}

TEST(Frames, EchoDecidesWhetherTheSenderHearsItself) {
  for (const eEcho echo : {ECHO_ON, ECHO_OFF}) {
    auto sender = openChannel({.echo = echo});
    auto other = openChannel();
    auto marker = openChannel();
    ASSERT_EQ(sender->CanSend(message(0x42, {7})), CAN_SUCCESS);
    EXPECT_EQ(idsOf(readUpToMarker(*marker, *other)), std::vector<uint32_t>{0x42});
    EXPECT_EQ(readUpToMarker(*marker, *sender).size(), echo == ECHO_ON ? 1U : 0U) << echo;
  }
}

TEST(Frames, ReadWaitsForTheTimeOutAndReadNoWaitDoesNot) {
  auto a = openChannel({.rxTimeoutMs = 100});
  CCMSG m;
  uint32_t count = 5;
  std::vector<CCMSG> batch(5);
  EXPECT_EQ(a->CanReadNoWait(batch, &count), CAN_RX_TIMEOUT);
  EXPECT_EQ(count, 0U);
  const auto start = Clock::now();
  EXPECT_EQ(a->CanRead(m), CAN_RX_TIMEOUT);
  EXPECT_GE(Clock::now() - start, milliseconds(100));
}

TEST(Frames, AWaitingReadWakesForAFrame) {
  auto a = openChannel({.rxTimeoutMs = 20'000});
  auto b = openChannel();
  auto reading = std::async(std::launch::async, [&] {
    CCMSG m;
    const auto status = a->CanRead(m);
    return std::make_pair(status, m.get_Id());
  });
  std::this_thread::sleep_for(milliseconds(50));
  ASSERT_EQ(b->CanSend(message(0x321)), CAN_SUCCESS);
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reading.get(), std::make_pair(CAN_SUCCESS, uint32_t{0x321}));
}

// Time-outs are taken bit for bit: from 2^31 on (negative as the driver reads them) a read waits
// without limit, not at once.
TEST(Frames, AReceiveTimeOutFrom2To31OnHasNoLimit) {
  auto a = openChannel({.rxTimeoutMs = 0x80000000});
  auto b = openChannel();
  auto reading = std::async(std::launch::async, [&] {
    CCMSG m;
    const auto status = a->CanRead(m);
    return std::make_pair(status, m.get_Id());
  });
  EXPECT_EQ(reading.wait_for(milliseconds(300)), std::future_status::timeout)
      << "the read did not wait";
  ASSERT_EQ(b->CanSend(message(0x3C3)), CAN_SUCCESS);
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reading.get(), std::make_pair(CAN_SUCCESS, uint32_t{0x3C3}));
}

TEST(Frames, BreakEndsAWaitingRead) {
  auto a = openChannel({.rxTimeoutMs = 30'000});
  auto reading = std::async(std::launch::async, [&] {
    CCMSG m;
    return a->CanRead(m);
  });
  std::this_thread::sleep_for(milliseconds(50));
  ASSERT_EQ(a->CanBreakcanRead(), CAN_SUCCESS);
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "still waiting after the break";
  EXPECT_EQ(reading.get(), CAN_RX_TIMEOUT);
}

TEST(Frames, ABreakWithNoReadWaitingEndsTheNextWaitOnly) {
  auto a = openChannel({.rxTimeoutMs = 30'000});
  ASSERT_EQ(a->CanBreakcanRead(), CAN_SUCCESS);
  CCMSG m;
  const auto broken = Clock::now();
  EXPECT_EQ(a->CanRead(m), CAN_RX_TIMEOUT);
  EXPECT_LT(Clock::now() - broken, milliseconds(15'000)) << "the break ended the wait";
  ASSERT_EQ(a->CanSetTimeout(TIMEOUT_TYPE_RX, 50), CAN_SUCCESS);
  const auto start = Clock::now();
  EXPECT_EQ(a->CanRead(m), CAN_RX_TIMEOUT);
  EXPECT_GE(Clock::now() - start, milliseconds(50)) << "the break was spent";
}

TEST(Frames, ClearBufferDropsWhatWasNotRead) {
  auto a = openChannel();
  auto b = openChannel();
  auto watcher = openChannel();
  sendAll(*a, {message(1), message(2)});
  EXPECT_EQ(readUpToMarker(*a, *watcher).size(), 2U);
  ASSERT_EQ(b->CanClearBuffer(), CAN_SUCCESS);
  ASSERT_EQ(a->CanSend(message(3)), CAN_SUCCESS);
  EXPECT_EQ(idsOf(readUpToMarker(*a, *b)), std::vector<uint32_t>{3});
}

TEST(Frames, AConfirmedTransmitWithNoListenerFailsAfterTheTimeOut) {
  auto a = openChannel({.txTimeoutMs = 100});
  const auto start = Clock::now();
  EXPECT_EQ(a->CanConfirmedTransmit(message(0x10)), CAN_TX_TIMEOUT);
  EXPECT_GE(Clock::now() - start, milliseconds(100));
  std::vector<CCMSG> two = {message(1), message(2)};
  uint32_t count = 2;
  EXPECT_EQ(a->CanConfirmedTransmit(two, &count), CAN_TX_TIMEOUT);
  EXPECT_EQ(count, 0U) << "nothing went out";
}

TEST(Frames, AConfirmedTransmitReturnsOnceAListenerHasTheFrames) {
  for (const eEcho echo : {ECHO_OFF, ECHO_ON}) {
    auto a = openChannel({.echo = echo, .txTimeoutMs = 5'000});
    auto listener = openChannel();
    std::vector<CCMSG> frames = {message(1, {1}), message(2, {2}, true),
                                 message(3, {0, 0}, false, true)};
    uint32_t count = static_cast<uint32_t>(frames.size());
    EXPECT_EQ(a->CanConfirmedTransmit(frames, &count), CAN_SUCCESS) << echo;
    EXPECT_EQ(count, frames.size());
    const std::vector<CCMSG> heard = readFrames(*listener, frames.size());
    ASSERT_EQ(heard.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(sameFrame(frames[i], heard[i])) << i;
    }
    EXPECT_EQ(drain(*a).size(), echo == ECHO_ON ? frames.size() : 0U)
        << "its own frames only with echo on";
  }
}

// The sender's own filters decide what it receives, not whether its transmission is confirmed.
TEST(Frames, AConfirmedTransmitIsConfirmedWhateverTheSendersFiltersLetThrough) {
  for (const eEcho echo : {ECHO_OFF, ECHO_ON}) {
    auto a = openChannel({.echo = echo, .txTimeoutMs = 5'000});
    auto listener = openChannel();
    ASSERT_EQ(a->CanSetFilterMode(FILTER_MODE_STANDARD), CAN_SUCCESS);
    ASSERT_EQ(a->CanIdAdd(0x10), CAN_SUCCESS);
    std::vector<CCMSG> frames = {message(1, {1}), message(0x10, {2})};
    uint32_t count = static_cast<uint32_t>(frames.size());
    EXPECT_EQ(a->CanConfirmedTransmit(frames, &count), CAN_SUCCESS) << echo;
    EXPECT_EQ(count, frames.size());
    EXPECT_EQ(idsOf(readFrames(*listener, frames.size())), (std::vector<uint32_t>{1, 0x10}));
    EXPECT_EQ(idsOf(drain(*a)),
              echo == ECHO_ON ? std::vector<uint32_t>{0x10} : std::vector<uint32_t>{})
        << "its own frames as its filters say";
    sendAll(*listener, {message(1), message(0x10)});
    EXPECT_EQ(idsOf(readFrames(*a, 1)), (std::vector<uint32_t>{0x10})) << "the filter still holds";
    EXPECT_TRUE(drain(*a).empty());
  }
}

TEST(Frames, TransmitDelaySpacesTheFramesOfABatch) {
  auto a = openChannel();
  auto b = openChannel();
  ASSERT_EQ(a->CanSetTxDelay(20'000), CAN_SUCCESS);  // microseconds
  const auto start = Clock::now();
  sendAll(*a, {message(1), message(2), message(3), message(4), message(5)});
  EXPECT_GE(Clock::now() - start, milliseconds(80)) << "four gaps between five frames";
  EXPECT_EQ(idsOf(readFrames(*b, 5)), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(a->CanSetTxDelay(1'000'001), CAN_INVALID_PARAMETER) << "at most a second";
  EXPECT_EQ(a->CanSetTxDelay(0xFFFFFFFF), CAN_INVALID_PARAMETER);
}

TEST(Frames, FramesNoControllerCouldSendAreRefusedWholeBatch) {
  auto a = openChannel();
  auto b = openChannel();
  CCMSG tooLong = message(1);
  tooLong.set_Len(9);
  // The library hands the flags over as they are: only 0 and 1 are flags.
  CCMSG extendedSeven = message(1);
  extendedSeven.set_Extended(7);
  CCMSG remoteNine = message(1);
  remoteNine.set_Remote(9);
  for (const CCMSG& bad :
       {tooLong, message(0x800), message(0x20000000, {}, true), extendedSeven, remoteNine}) {
    std::vector<CCMSG> batch = {message(5), bad};
    uint32_t count = 2;
    EXPECT_EQ(a->CanSend(batch, count), CAN_INVALID_PARAMETER);
    EXPECT_EQ(count, 0U);
    count = 2;
    EXPECT_EQ(a->CanConfirmedTransmit(batch, &count), CAN_INVALID_PARAMETER);
    EXPECT_EQ(count, 0U);
  }
  EXPECT_TRUE(readUpToMarker(*a, *b).empty()) << "not even the good frame before the bad one";
}

}  // namespace
}  // namespace Vel::Conformance
