// A channel that falls behind: what it loses, how msgLost tells it, and the exact total.
#include <algorithm>
#include <span>
#include <string>

#include "session.h"

namespace Vel::Conformance {
namespace {

// A confirmed frame after a flood: once it is confirmed, every frame before it has reached
// every channel of the net, or been lost there.
void settle(CCanChannel& sender) {
  ASSERT_EQ(sender.CanConfirmedTransmit(message(kMarkerId, {0x4D})), CAN_SUCCESS);
}

// Sends a flood in confirmed batches: each batch has reached every channel of the net, or been
// lost there, before the next goes. The net itself loses none of them, as a bus that delivers
// faster than its receivers read would (a vcan's frames wait in the kernel's backlog, which
// drops what does not fit before any socket sees it).
void sendFlood(CCanChannel& sender, const std::vector<CCMSG>& frames) {
  constexpr size_t kBatch = 64;
  for (size_t at = 0; at < frames.size(); at += kBatch) {
    const std::span<const CCMSG> batch =
        std::span(frames).subspan(at, std::min(kBatch, frames.size() - at));
    uint32_t count = static_cast<uint32_t>(batch.size());
    ASSERT_EQ(sender.CanConfirmedTransmit(batch, &count), CAN_SUCCESS) << "from frame " << at;
    ASSERT_EQ(count, batch.size());
  }
}

std::vector<CCMSG> flood(uint32_t frames) {
  std::vector<CCMSG> all;
  for (uint32_t i = 0; i < frames; ++i) {
    all.push_back(message(i & 0x3FF, {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}));
  }
  return all;
}

// One report per loss, on one frame, capped at 255; the frames after it report nothing; and
// what was read and what was counted lost add up to what was sent.
TEST(Losses, AreReportedOnceAndTheExactTotalAccountsForEveryFrame) {
  auto sender = openChannel();
  auto receiver = openChannel();
  sendFlood(*sender, flood(driver().floodFrames));
  settle(*sender);
  std::vector<CCMSG> read = drain(*receiver);
  const size_t beforeLater = read.size();
  const std::vector<CCMSG> later = {message(0x600, {1}), message(0x601, {2}, true), message(0x602),
                                    message(0x603, {4, 4, 4, 4})};
  sendAll(*sender, later);
  settle(*sender);
  for (const CCMSG& m : drain(*receiver)) {
    read.push_back(m);
  }
  ASSERT_GE(read.size(), beforeLater + later.size() + 1) << "what came after the loss";
  for (size_t i = 0; i < later.size(); ++i) {
    EXPECT_TRUE(sameFrame(later[i], read[beforeLater + i])) << i;
  }

  const uint64_t lost = lostFramesOf(*receiver);
  EXPECT_GT(lost, 0U) << driver().floodFrames << " frames unread overflow any channel";
  EXPECT_EQ(read.size() + lost, uint64_t{driver().floodFrames} + 1 + later.size() + 1)
      << "every frame read or counted lost";
  std::vector<size_t> reporting;
  for (size_t i = 0; i < read.size(); ++i) {
    if (read[i].get_MsgLost() != 0) {
      reporting.push_back(i);
    }
  }
  ASSERT_EQ(reporting.size(), 1U) << "one frame reports the loss, the first after it";
  EXPECT_EQ(read[reporting[0]].get_MsgLost(), std::min<uint64_t>(lost, 255));
  EXPECT_LE(reporting[0], beforeLater) << "at the latest the first frame sent after the flood";
  EXPECT_EQ(lostFramesOf(*sender), 0U) << "its own frames, without echo";
}

// The lost frames are those the channel would have received: frames its filters refuse are not
// its loss, however many of them it did not read.
TEST(Losses, OnlyFramesTheChannelWouldHaveReceivedCount) {
  for (const uint32_t everyNth : {0U, 4U}) {
    SCOPED_TRACE("every " + std::to_string(everyNth) + "th frame passes");
    auto sender = openChannel();
    auto receiver = openChannel();
    ASSERT_EQ(receiver->CanSetFilterMode(FILTER_MODE_J2534), CAN_SUCCESS);
    ASSERT_EQ(receiver->CanSetFilterJ2534(J2534_MODE_INCL, 0x123, 0x123), CAN_SUCCESS);
    std::vector<CCMSG> frames;
    uint64_t passing = 0;
    for (uint32_t i = 0; i < driver().floodFrames; ++i) {
      const bool passes = everyNth != 0 && i % everyNth == 0;
      frames.push_back(message(passes ? 0x123 : 0x456));
      passing += passes ? 1 : 0;
    }
    sendFlood(*sender, frames);
    settle(*sender);
    std::vector<CCMSG> got = drain(*receiver);
    // The frame after the flood, which finds room again.
    ASSERT_EQ(sender->CanSend(message(0x123, {0xAF})), CAN_SUCCESS);
    settle(*sender);
    ++passing;
    const std::vector<CCMSG> after = drain(*receiver);
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(sameFrame(message(0x123, {0xAF}), after.back()));
    got.insert(got.end(), after.begin(), after.end());
    const uint64_t lost = lostFramesOf(*receiver);
    EXPECT_EQ(got.size() + lost, passing);
    uint64_t reported = 0;
    for (const CCMSG& m : got) {
      EXPECT_EQ(m.get_Id(), 0x123U);
      reported += m.get_MsgLost();
    }
    EXPECT_EQ(reported, std::min<uint64_t>(lost, 255)) << "one report";
    if (everyNth == 0) {
      EXPECT_EQ(lost, 0U);
      EXPECT_EQ(got.size(), 1U);
    } else if (driver().heldFrames != 0) {
      // The flood and a marker went by before the channel read; the first frames of the flood
      // fell out of what the net holds.
      const uint64_t fallenOut = driver().floodFrames + 1 - driver().heldFrames;
      EXPECT_EQ(lost, (fallenOut + everyNth - 1) / everyNth);
    }
    EXPECT_EQ(lostFramesOf(*sender), 0U) << "its own frames, without echo";
  }
}

TEST(Losses, AChannelThatKeepsUpLosesNothing) {
  const uint32_t batch = driver().heldFrames != 0 ? driver().heldFrames : 64;
  auto sender = openChannel();
  auto receiver = openChannel();
  for (int round = 0; round < 3; ++round) {
    sendAll(*sender, std::vector<CCMSG>(batch, message(0x10)));
    EXPECT_EQ(readFrames(*receiver, batch).size(), batch);
  }
  EXPECT_EQ(lostFramesOf(*receiver), 0U);
}

// Where a channel holds a known number of frames and loses the oldest beyond it.
TEST(OldestLost, OverflowLosesTheOldestAndTheNextFrameSaysHowMany) {
  const uint32_t held = driver().heldFrames;
  struct Case {
    uint32_t extra;
    uint8_t lost;
  };
  for (const Case c : {Case{100, 100}, Case{400, 255}}) {
    auto a = openChannel();
    auto b = openChannel();
    std::vector<CCMSG> frames;
    for (uint32_t i = 0; i < held + c.extra; ++i) {
      frames.push_back(message(i & 0x7FF, {static_cast<uint8_t>(i >> 8)}));
    }
    sendAll(*a, frames);
    const std::vector<CCMSG> got = drain(*b);
    ASSERT_EQ(got.size(), held);
    EXPECT_EQ(got[0].get_Id(), c.extra & 0x7FF) << "the oldest frame still held";
    EXPECT_EQ(got[0].get_MsgLost(), c.lost);
    EXPECT_EQ(got[1].get_MsgLost(), 0);
    EXPECT_TRUE(sameFrame(frames.back(), got.back())) << "nothing after the loss is lost";
  }
}

// A sender without echo never reads its own frames, so when they push everything else out of
// its reach it has lost nothing but the frames of others it had not read; with echo on, its own
// frames are frames it reads and can lose like any other.
TEST(OldestLost, ASenderLosesOnlyTheFramesItWouldHaveRead) {
  const uint32_t held = driver().heldFrames;
  struct Case {
    eEcho senderEcho;
    uint32_t othersBefore;  // frames another sender puts on the net first, unread by the sender
    uint32_t extra;         // frames the sender sends beyond what the net holds
    int receiverLost;
    int senderLost;  // on the first frame it reads afterwards
  };
  for (const Case c : {Case{ECHO_OFF, 0, 1, 1, 0}, Case{ECHO_OFF, 0, 400, 255, 0},
                       Case{ECHO_OFF, 10, 100, 110, 10}, Case{ECHO_ON, 0, 100, 100, 101}}) {
    SCOPED_TRACE("echo " + std::to_string(c.senderEcho) + ", " + std::to_string(c.othersBefore) +
                 " before, " + std::to_string(c.extra) + " extra");
    auto sender = openChannel({.echo = c.senderEcho});
    auto other = openChannel();
    auto receiver = openChannel();
    for (uint32_t i = 0; i < c.othersBefore; ++i) {
      ASSERT_EQ(other->CanSend(message(0x700 + i)), CAN_SUCCESS);
    }
    std::vector<CCMSG> burst;
    for (uint32_t i = 0; i < held + c.extra; ++i) {
      burst.push_back(message(i & 0x3FF, {static_cast<uint8_t>(i >> 8)}));
    }
    sendAll(*sender, burst);

    const std::vector<CCMSG> kept = drain(*receiver);
    ASSERT_EQ(kept.size(), held);
    EXPECT_TRUE(sameFrame(burst[c.extra], kept.front())) << "the oldest frame the net holds";
    EXPECT_EQ(int{kept.front().get_MsgLost()}, c.receiverLost);
    EXPECT_EQ(kept[1].get_MsgLost(), 0);
    EXPECT_TRUE(sameFrame(burst.back(), kept.back()));

    ASSERT_EQ(other->CanSend(message(0x7FF)), CAN_SUCCESS);
    const std::vector<CCMSG> toReceiver = drain(*receiver);
    ASSERT_EQ(idsOf(toReceiver), std::vector<uint32_t>{0x7FF});
    EXPECT_EQ(toReceiver[0].get_MsgLost(), 0) << "it lost nothing since its last frame";

    const std::vector<CCMSG> toSender = drain(*sender);
    ASSERT_FALSE(toSender.empty());
    EXPECT_EQ(int{toSender.front().get_MsgLost()}, c.senderLost);
    EXPECT_EQ(toSender.back().get_Id(), 0x7FFU);
    if (c.senderEcho == ECHO_OFF) {
      EXPECT_EQ(toSender.size(), 1U) << "its own frames are not for it";
    } else {
      EXPECT_EQ(toSender.size(), held) << "what the net holds: its own last frames, the other's";
    }
  }
}

}  // namespace
}  // namespace Vel::Conformance
