// Frames between channels of one process: order, content, echo, reading and its limits.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "sim_session.h"

namespace Vel::SimTest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Checks how CAN frames travel between channels opened in one process: what a reader gets and in
// which order, how reads wait and end, what a full ring drops, and which input is refused. A
// typical test opens channels on one net, sends on one and compares what another drains. A channel
// hears what is sent after it was opened, so receivers are opened before the first send. Batch
// calls take a count that goes in as the number wanted and comes back as the number done, so it is
// set again before reuse.
constexpr eNetNumbers kNet = VIRTUAL_DEVICE_1_CH1;
// Frames held for a channel that does not read. The overflow figures below derive from it, so it
// has to match the simulator: after 2048 + 100 frames, 2048 are left to read and 100 are lost.
constexpr uint32_t kRingFrames = 2048;

// Each frame goes out through a different call, so the order has to hold across all four ways of
// sending. The second channel also serves as the listener that the confirmed transmit needs.
TEST(Frames, ReachAnotherChannelInSendOrderWithTheirContent) {
  auto a = openChannel(kNet);
  auto b = openChannel(kNet);
  const std::vector<CCMSG> sent = {
      message(0x123, {0x11, 0x22, 0x33}), message(0x1ABCDEF0, {0xDE, 0xAD}, true),
      message(0x7FF, {}, false, true), message(0x000, {1, 2, 3, 4, 5, 6, 7, 8})};
  ASSERT_EQ(a->CanSend(sent[0]), CAN_SUCCESS);
  ASSERT_EQ(a->CanWrite(sent[1]), CAN_SUCCESS);
  ASSERT_EQ(a->CanConfirmedTransmit(sent[2]), CAN_SUCCESS);
  uint32_t one = 1;
  ASSERT_EQ(a->CanSend(std::span<const CCMSG>(sent).subspan(3), one), CAN_SUCCESS);

  // There is room for 10 frames while 4 wait: the read must succeed with the count lowered to 4
  // and not hold out for a full batch.
  std::vector<CCMSG> received(10);
  uint32_t count = static_cast<uint32_t>(received.size());
  ASSERT_EQ(b->CanRead(received, count), CAN_SUCCESS);
  ASSERT_EQ(count, sent.size()) << "a read returns what is there, up to the count";
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_TRUE(sameFrame(sent[i], received[i])) << i;
    EXPECT_EQ(received[i].get_MsgLost(), 0);
  }
}

TEST(Frames, EchoDecidesWhetherTheSenderHearsItself) {
  // The other channel must get the frame under both settings, which shows that echo changes what
  // the sender reads and nothing else.
  for (const eEcho echo : {ECHO_ON, ECHO_OFF}) {
    auto sender = openChannel(kNet, {.echo = echo});
    auto other = openChannel(kNet);
    ASSERT_EQ(sender->CanSend(message(0x42, {7})), CAN_SUCCESS);
    EXPECT_EQ(drain(*sender).size(), echo == ECHO_ON ? 1U : 0U) << echo;
    EXPECT_EQ(idsOf(drain(*other)), std::vector<uint32_t>{0x42});
  }
}

TEST(Frames, ReadWaitsForTheTimeOutAndReadNoWaitDoesNot) {
  auto a = openChannel(kNet, {.rxTimeoutMs = 100});
  CCMSG m;
  uint32_t count = 5;
  std::vector<CCMSG> batch(5);
  EXPECT_EQ(a->CanReadNoWait(batch, &count), CAN_RX_TIMEOUT);
  EXPECT_EQ(count, 0U);
  // The single read uses the 100 ms given at opening. The check is a lower limit, as a busy
  // machine may return later.
  const auto start = Clock::now();
  EXPECT_EQ(a->CanRead(m), CAN_RX_TIMEOUT);
  EXPECT_GE(Clock::now() - start, milliseconds(100));
}

TEST(Frames, AWaitingReadWakesForAFrame) {
  auto a = openChannel(kNet, {.rxTimeoutMs = 20'000});
  auto b = openChannel(kNet);
  // The launch policy forces a separate thread. A deferred task would not start before get(), and
  // wait_for would never report it ready.
  auto reading = std::async(std::launch::async, [&] {
    CCMSG m;
    const auto status = a->CanRead(m);
    return std::make_pair(status, m.get_Id());
  });
  // Gives the reader time to block in CanRead before the frame is sent.
  std::this_thread::sleep_for(milliseconds(50));
  ASSERT_EQ(b->CanSend(message(0x321)), CAN_SUCCESS);
  // 10 s is half the read's own time-out, so a read that ends by then was woken by the frame. If
  // this fails, the future's destructor still waits for the task to end.
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reading.get(), std::make_pair(CAN_SUCCESS, uint32_t{0x321}));
}

TEST(Frames, BreakEndsAWaitingRead) {
  auto a = openChannel(kNet, {.rxTimeoutMs = 30'000});
  auto reading = std::async(std::launch::async, [&] {
    CCMSG m;
    return a->CanRead(m);
  });
  std::this_thread::sleep_for(milliseconds(50));
  ASSERT_EQ(a->CanBreakcanRead(), CAN_SUCCESS);
  // A break gives the same status as an expired wait, so time tells them apart: a read that is
  // ready within 10 s has not run out its 30 s.
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "still waiting after the break";
  EXPECT_EQ(reading.get(), CAN_RX_TIMEOUT);
}

// A break is kept when no read is waiting. The first read uses it up, and the second must wait its
// full time.
TEST(Frames, ABreakWithNoReadWaitingEndsTheNextWaitOnly) {
  auto a = openChannel(kNet, {.rxTimeoutMs = 30'000});
  ASSERT_EQ(a->CanBreakcanRead(), CAN_SUCCESS);
  CCMSG m;
  EXPECT_EQ(a->CanRead(m), CAN_RX_TIMEOUT);
  // Cut from 30 s to 50 ms, because the second read really has to run out.
  ASSERT_EQ(a->CanSetTimeout(TIMEOUT_TYPE_RX, 50), CAN_SUCCESS);
  const auto start = Clock::now();
  EXPECT_EQ(a->CanRead(m), CAN_RX_TIMEOUT);
  EXPECT_GE(Clock::now() - start, milliseconds(50)) << "the break was spent";
}

TEST(Frames, ClearBufferDropsWhatWasNotRead) {
  auto a = openChannel(kNet);
  auto b = openChannel(kNet);
  sendAll(*a, {message(1), message(2)});
  // Drops the two unread frames but leaves the channel receiving, so frame 3 still arrives.
  ASSERT_EQ(b->CanClearBuffer(), CAN_SUCCESS);
  ASSERT_EQ(a->CanSend(message(3)), CAN_SUCCESS);
  EXPECT_EQ(idsOf(drain(*b)), std::vector<uint32_t>{3});
}

TEST(Frames, OverflowLosesTheOldestAndTheNextFrameSaysHowMany) {
  struct Case {
    uint32_t extra;
    uint8_t lost;
  };
  // The reported loss stops at 255 instead of wrapping: 400 lost frames read as 255, not as 400 -
  // 256 = 144.
  for (const Case c : {Case{100, 100}, Case{400, 255}}) {
    auto a = openChannel(kNet);
    auto b = openChannel(kNet);
    std::vector<CCMSG> frames;
    for (uint32_t i = 0; i < kRingFrames + c.extra; ++i) {
      // Identifiers repeat after 2048 frames, so the data byte carries the higher bits: frames 99
      // and 2147 share identifier 99 but hold 0 and 8.
      frames.push_back(message(i & 0x7FF, {static_cast<uint8_t>(i >> 8)}));
    }
    sendAll(*a, frames);
    const std::vector<CCMSG> got = drain(*b);
    ASSERT_EQ(got.size(), kRingFrames);
    EXPECT_EQ(got[0].get_Id(), c.extra & 0x7FF) << "the oldest frame still held";
    EXPECT_EQ(got[0].get_MsgLost(), c.lost);
    // The loss is told once, on the first frame after the gap.
    EXPECT_EQ(got[1].get_MsgLost(), 0);
    EXPECT_TRUE(sameFrame(frames.back(), got.back())) << "nothing after the loss is lost";
  }
}

// A sender without echo never reads its own frames, so when they push everything else out of
// its reach it has lost nothing but the frames of others it had not read; with echo on, its own
// frames are frames it reads and can lose like any other.
TEST(Frames, ASenderLosesOnlyTheFramesItWouldHaveRead) {
  struct Case {
    eEcho senderEcho;
    uint32_t othersBefore;  // frames another sender puts on the net first, unread by the sender
    uint32_t extra;         // frames the sender sends beyond what the ring holds
    int receiverLost;
    int senderLost;  // on the first frame it reads afterwards
  };
  // In the third case 10 + 2048 + 100 = 2158 frames pass through 2048 places, so 110 fall out. The
  // receiver would have read them all and lost 110; the sender, without echo, lost the other
  // channel's 10.
  for (const Case c : {Case{ECHO_OFF, 0, 1, 1, 0}, Case{ECHO_OFF, 0, 400, 255, 0},
                       Case{ECHO_OFF, 10, 100, 110, 10}, Case{ECHO_ON, 0, 100, 100, 101}}) {
    SCOPED_TRACE("echo " + std::to_string(c.senderEcho) + ", " + std::to_string(c.othersBefore) +
                 " before, " + std::to_string(c.extra) + " extra");
    auto sender = openChannel(kNet, {.echo = c.senderEcho});
    auto other = openChannel(kNet);
    auto receiver = openChannel(kNet);
    for (uint32_t i = 0; i < c.othersBefore; ++i) {
      ASSERT_EQ(other->CanSend(message(0x700 + i)), CAN_SUCCESS);
    }
    std::vector<CCMSG> burst;
    for (uint32_t i = 0; i < kRingFrames + c.extra; ++i) {
      // Identifiers stay below 0x400, apart from the other channel's 0x700 and up. The data byte
      // tells repeats after 1024 frames apart.
      burst.push_back(message(i & 0x3FF, {static_cast<uint8_t>(i >> 8)}));
    }
    sendAll(*sender, burst);

    const std::vector<CCMSG> held = drain(*receiver);
    ASSERT_EQ(held.size(), kRingFrames);
    EXPECT_TRUE(sameFrame(burst[c.extra], held.front())) << "the oldest frame the ring holds";
    EXPECT_EQ(int{held.front().get_MsgLost()}, c.receiverLost);
    EXPECT_EQ(held[1].get_MsgLost(), 0);
    EXPECT_TRUE(sameFrame(burst.back(), held.back()));

    // A loss is reported on a frame, so the sender without echo needs one to read. This frame also
    // pushes one more out of the full ring, but the receiver has already read that one and does
    // not count it.
    ASSERT_EQ(other->CanSend(message(0x7FF)), CAN_SUCCESS);
    const std::vector<CCMSG> toReceiver = drain(*receiver);
    ASSERT_EQ(idsOf(toReceiver), std::vector<uint32_t>{0x7FF});
    EXPECT_EQ(toReceiver[0].get_MsgLost(), 0) << "it lost nothing since its last frame";

    const std::vector<CCMSG> toSender = drain(*sender);
    ASSERT_FALSE(toSender.empty());
    // With echo, 2148 frames of its own and the other's last one make 2149, so the sender lost
    // 101, one more than the receiver, which read earlier.
    EXPECT_EQ(int{toSender.front().get_MsgLost()}, c.senderLost);
    EXPECT_EQ(toSender.back().get_Id(), 0x7FFU);
    if (c.senderEcho == ECHO_OFF) {
      EXPECT_EQ(toSender.size(), 1U) << "its own frames are not for it";
    } else {
      EXPECT_EQ(toSender.size(), kRingFrames) << "the ring: its own last frames, then the other's";
    }
  }
}

// The simulator's requests for the exact number of frames a channel lost since it opened, as
// docs/simulator.md gives them: the low and the high half.
constexpr uint32_t kLostFramesLow = 0x56530001;
constexpr uint32_t kLostFramesHigh = 0x56530002;

// CanInstruction takes the request code in the word and writes the answer over it, so each half
// needs its own variable, loaded with its code first.
uint64_t lostFramesOf(CCanChannel& channel) {
  uint32_t low = kLostFramesLow;
  uint32_t high = kLostFramesHigh;
  EXPECT_EQ(channel.CanInstruction(&low), CAN_SUCCESS);
  EXPECT_EQ(channel.CanInstruction(&high), CAN_SUCCESS);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return uint64_t{high} << 32 | low;
}

// A channel that takes only 0x123 and falls behind on other traffic has lost none of its
// frames; among mixed traffic it has lost exactly its own share, beyond the 255 msgLost shows.
TEST(Frames, OnlyFramesTheChannelWouldHaveReceivedCountAsLost) {
  struct Case {
    uint32_t everyNth;  // every nth frame of the flood is 0x123, the others 0x456; 0: none
    uint32_t lost;
  };
  constexpr uint32_t kFlood = 3 * kRingFrames;
  // The flood and one 0x123 after it: the first frames of the flood fall out.
  constexpr uint32_t kFallenOut = kFlood + 1 - kRingFrames;
  // 6144 + 1 - 2048 = 4097 frames fall out, indices 0 to 4096. With every fourth being 0x123,
  // starting at index 0, that is (4097 + 3) / 4 = 1025 lost; adding 3 rounds the division up.
  for (const Case c : {Case{0, 0}, Case{4, (kFallenOut + 3) / 4}}) {
    auto sender = openChannel(kNet);
    auto receiver = openChannel(kNet);
    ASSERT_EQ(receiver->CanSetFilterMode(FILTER_MODE_J2534), CAN_SUCCESS);
    ASSERT_EQ(receiver->CanSetFilterJ2534(J2534_MODE_INCL, 0x123, 0x123), CAN_SUCCESS);
    std::vector<CCMSG> flood;
    for (uint32_t i = 0; i < kFlood; ++i) {
      // Testing for 0 first keeps the remainder from dividing by zero.
      flood.push_back(message(c.everyNth != 0 && i % c.everyNth == 0 ? 0x123 : 0x456));
    }
    // Gives the receiver a frame to carry the loss count even when the flood held none for it.
    flood.push_back(message(0x123));
    sendAll(*sender, flood);
    const std::vector<CCMSG> got = drain(*receiver);
    ASSERT_FALSE(got.empty()) << c.everyNth;
    EXPECT_EQ(got[0].get_MsgLost(), std::min<uint32_t>(c.lost, 255)) << c.everyNth;
    EXPECT_EQ(lostFramesOf(*receiver), c.lost) << c.everyNth;
    EXPECT_EQ(lostFramesOf(*sender), 0U) << "its own frames, without echo";
  }
}

TEST(Frames, AChannelThatKeepsUpLosesNothing) {
  auto sender = openChannel(kNet);
  auto receiver = openChannel(kNet);
  // Each round fills the ring to its last place and empties it again. The 6144 frames in total
  // exceed the ring three times over, yet a full ring that is read in time counts as no loss.
  for (int round = 0; round < 3; ++round) {
    sendAll(*sender, std::vector<CCMSG>(kRingFrames, message(0x10)));
    EXPECT_EQ(drain(*receiver).size(), kRingFrames);
  }
  EXPECT_EQ(lostFramesOf(*receiver), 0U);
}

TEST(Frames, AConfirmedTransmitWithNoListenerFailsAfterTheTimeOut) {
  auto a = openChannel(kNet, {.txTimeoutMs = 100});
  const auto start = Clock::now();
  EXPECT_EQ(a->CanConfirmedTransmit(message(0x10)), CAN_TX_TIMEOUT);
  EXPECT_GE(Clock::now() - start, milliseconds(100));
  std::vector<CCMSG> two = {message(1), message(2)};
  uint32_t count = 2;
  EXPECT_EQ(a->CanConfirmedTransmit(two, &count), CAN_TX_TIMEOUT);
  EXPECT_EQ(count, 0U) << "nothing went out";

  // Opened after the failed tries, the listener must hear 1 and 2 once each: frames that timed out
  // are not kept for later.
  auto listener = openChannel(kNet);
  count = 2;
  EXPECT_EQ(a->CanConfirmedTransmit(two, &count), CAN_SUCCESS);
  EXPECT_EQ(count, 2U);
  EXPECT_EQ(idsOf(drain(*listener)), (std::vector<uint32_t>{1, 2}));
}

TEST(Frames, TransmitDelaySpacesTheFramesOfABatch) {
  auto a = openChannel(kNet);
  auto b = openChannel(kNet);
  ASSERT_EQ(a->CanSetTxDelay(20'000), CAN_SUCCESS);  // microseconds
  const auto start = Clock::now();
  sendAll(*a, {message(1), message(2), message(3), message(4), message(5)});
  // The send blocks while it paces the frames, so its duration shows the gaps: 4 x 20 ms = 80 ms.
  EXPECT_GE(Clock::now() - start, milliseconds(80)) << "four gaps between five frames";
  EXPECT_EQ(drain(*b).size(), 5U);
  EXPECT_EQ(a->CanSetTxDelay(1'000'001), CAN_INVALID_PARAMETER) << "at most a second";
  EXPECT_EQ(a->CanSetTxDelay(0xFFFFFFFF), CAN_INVALID_PARAMETER);
}

// The synchronised timer and the system time are one clock: the monotonic clock every process
// of the machine shares, the timer counting microseconds since the bus was made.
TEST(Frames, TimersReadOneClock) {
  auto a = openChannel(kNet);
  auto b = openChannel(kNet);
  uint32_t timer = 0;
  int64_t counter = 0;
  ASSERT_EQ(a->CanGetSyncTimer(&timer, &counter), CAN_SUCCESS);
  // The low word wraps after 2^32 microseconds, about 71.6 minutes, so the 64-bit counter is cut
  // to 32 bits before comparing.
  EXPECT_EQ(timer, static_cast<uint32_t>(counter)) << "the timer is the counter's low word";

  // The monotonic clock in whole microseconds: 12 s and 345,678 ns give 12,000,345.
  const auto micros = [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000 +
           static_cast<uint64_t>(now.tv_nsec) / 1'000;
  };
  uint64_t current = 0;
  uint64_t start = 0;
  // Readings before and after the call bracket the driver's own, so the comparison needs no
  // tolerance.
  const uint64_t clockBefore = micros();
  ASSERT_EQ(a->CanGetSystemTime(&current, &start), CAN_SUCCESS);
  const uint64_t clockAfter = micros();
  EXPECT_GE(current, clockBefore);
  EXPECT_LE(current, clockAfter);
  // The counter was read before the system time, so the time since the start cannot be smaller.
  // The 10 s above it allow for a slow machine between the two calls.
  EXPECT_GE(current - start, static_cast<uint64_t>(counter)) << "the start is the bus's creation";
  EXPECT_LT(current - start, static_cast<uint64_t>(counter) + 10'000'000);

  ASSERT_EQ(a->CanSend(message(1)), CAN_SUCCESS);
  CCMSG m;
  ASSERT_EQ(b->CanRead(m), CAN_SUCCESS);
  EXPECT_EQ(m.get_Tstamp(), 0U) << "the library leaves time stamps to the application";
  std::this_thread::sleep_for(milliseconds(30));
  uint32_t sinceLast = 0;
  ASSERT_EQ(b->CanGetDiffTimeLastFrame(&sinceLast), CAN_SUCCESS);
  EXPECT_GE(sinceLast, 30'000U);
  EXPECT_LT(sinceLast, 10'000'000U);
}

TEST(Frames, TimeOutsReadBackAsSet) {
  // Two different values, so that a mix-up of the kinds would show.
  auto a = openChannel(kNet, {.txTimeoutMs = 123, .rxTimeoutMs = 456});
  uint32_t value = 0;
  ASSERT_EQ(a->CanGetTimeout(TIMEOUT_TYPE_RX, &value), CAN_SUCCESS);
  EXPECT_EQ(value, 456U);
  ASSERT_EQ(a->CanGetTimeout(TIMEOUT_TYPE_TX, &value), CAN_SUCCESS);
  EXPECT_EQ(value, 123U);
  ASSERT_EQ(a->CanSetTxTimeout(77), CAN_SUCCESS);
  ASSERT_EQ(a->CanGetTimeout(TIMEOUT_TYPE_TX, &value), CAN_SUCCESS);
  EXPECT_EQ(value, 77U);
}

// The library turns every time-out kind other than receive into transmit before the driver
// sees it, so kind 7 is the transmit time-out, as the library's rules have it.
TEST(Frames, ATimeOutKindOutsideTheListIsTheTransmitTimeOut) {
  auto a = openChannel(kNet, {.txTimeoutMs = 123, .rxTimeoutMs = 456});
  const auto seven = static_cast<eTimeoutTypes>(7);
  ASSERT_EQ(a->CanSetTimeout(seven, 55), CAN_SUCCESS);
  uint32_t value = 0;
  ASSERT_EQ(a->CanGetTimeout(TIMEOUT_TYPE_TX, &value), CAN_SUCCESS);
  EXPECT_EQ(value, 55U);
  ASSERT_EQ(a->CanGetTimeout(seven, &value), CAN_SUCCESS);
  EXPECT_EQ(value, 55U);
  ASSERT_EQ(a->CanGetTimeout(TIMEOUT_TYPE_RX, &value), CAN_SUCCESS);
  EXPECT_EQ(value, 456U) << "the receive time-out stays";
}

TEST(Frames, FramesNoControllerCouldSendAreRefusedWholeBatch) {
  auto a = openChannel(kNet);
  auto b = openChannel(kNet);
  CCMSG tooLong = message(1);
  tooLong.set_Len(9);
  // The library hands the flags over as they are: only 0 and 1 are flags.
  CCMSG extendedSeven = message(1);
  extendedSeven.set_Extended(7);
  CCMSG remoteNine = message(1);
  remoteNine.set_Remote(9);
  // Each entry breaks one limit: 9 data bytes where classic CAN has 8, 0x800 just above the 11-bit
  // 0x7FF, 0x20000000 just above the 29-bit 0x1FFFFFFF, and two flag values other than 0 and 1.
  for (const CCMSG& bad :
       {tooLong, message(0x800), message(0x20000000, {}, true), extendedSeven, remoteNine}) {
    // The good frame stands first, so checking frame by frame while sending would already have let
    // it out.
    std::vector<CCMSG> batch = {message(5), bad};
    uint32_t count = 2;
    EXPECT_EQ(a->CanSend(batch, count), CAN_INVALID_PARAMETER);
    EXPECT_EQ(count, 0U);
  }
  EXPECT_TRUE(drain(*b).empty()) << "not even the good frame before the bad one";
}

TEST(Frames, AClosedChannelHasNoHandleAnyMore) {
  auto a = openChannel(kNet);
  ASSERT_EQ(a->CanClose(), CAN_SUCCESS);
  EXPECT_EQ(a->CanSend(message(1)), CAN_INVALID_HANDLE);
  EXPECT_EQ(a->CanClose(), CAN_INVALID_HANDLE);
  // A channel never opened answers like a closed one.
  CCanChannel neverOpened;
  CCMSG m;
  EXPECT_EQ(neverOpened.CanRead(m), CAN_INVALID_HANDLE);
}

TEST(Frames, OpenRefusesWhatIsNoNet) {
  for (const int32_t net : {int32_t{NO_NET_NUMBER}, int32_t{17}, int32_t{-1}, int32_t{1000}}) {
    CCanChannel channel;
    EXPECT_EQ(channel.CanOpen(static_cast<eNetNumbers>(net), ECHO_OFF, 100, 100, "x"),
              CAN_INVALID_NETNUMBER)
        << net;
  }
  CCanChannel channel;
  // The net is valid here, so the refusal is down to the echo value.
  EXPECT_EQ(channel.CanOpen(kNet, static_cast<eEcho>(2), 100, 100, "x"), CAN_INVALID_PARAMETER);
}

// The library passes these pointers through; the driver must refuse null, not crash.
TEST(Frames, NullPointersAreRefused) {
  auto a = openChannel(kNet);
  uint32_t key = 0;
  ASSERT_EQ(a->CanGetEepromAccess(0, &key), CAN_SUCCESS);  // so only the buffer is at fault
  // The lambdas hold the channel by reference and run while it is still open, so a missing handle
  // cannot be the reason for a refusal.
  const std::vector<std::function<eErrorCodesCanChannel()>> calls = {
      [&] { return a->CanGetIdOffset(nullptr); },
      [&] { return a->CanGetTimeout(TIMEOUT_TYPE_RX, nullptr); },
      [&] { return a->CanGetSyncTimer(nullptr, nullptr); },
      [&] { return a->CanGetSystemTime(nullptr, nullptr); },
      [&] { return a->CanGetDiffTimeLastFrame(nullptr); },
      [&] { return a->CanInstruction(nullptr); },
      [&] { return a->CanGetNumberOfConnectedDevices(nullptr); },
      [&] { return a->CanGetEepromAccess(0, nullptr); },
      [&] { return a->CanReadEeprom(0, 4, nullptr); },
      [&] { return a->CanWriteEeprom(0, 4, nullptr); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i](), CAN_INVALID_PARAMETER) << "call " << i;
  }
}

}  // namespace
}  // namespace Vel::SimTest
