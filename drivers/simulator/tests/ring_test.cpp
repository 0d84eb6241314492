#include "frames/ring.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Vel::Sim {
namespace {

constexpr SlotId kSelf{1, 1};
constexpr SlotId kOther{2, 1};
constexpr int32_t kBaud = 2;

// One net's ring with one handle on it, kSelf, whose cursor `self` is; the frames of kOther
// come from another net of the bus, as far as this ring can tell.
class RingTest : public testing::Test {
 protected:
  void SetUp() override { resetFilters(); }
  void resetFilters() { Kit::resetFilters(filters); }

  void send(uint64_t frames, SlotId sender, int32_t baud = kBaud) {
    for (uint64_t i = 0; i < frames; ++i) {
      RingEntry& entry = ringHeadEntry(*ring);
      entry = RingEntry{};
      entry.frame.id = static_cast<uint32_t>(ring->head);
      entry.sender = sender;
      entry.baud = baud;
      entry.timeUs = ring->head;
      if (sender == kSelf) {
        ringCommitOwn(*ring, self, echo);
      } else {
        ringCommit(*ring);
      }
    }
  }

  // Everything kSelf takes now, at most `wanted`.
  std::vector<st_canmsg> read(int32_t wanted = 4, uint64_t arrivedBy = kAllArrived) {
    std::vector<st_canmsg> out(static_cast<size_t>(wanted));
    const RingRead result = ringRead(*ring, self, RingReader{kSelf, echo, kBaud, filters},
                                     arrivedBy, out.data(), wanted);
    out.resize(static_cast<size_t>(result.delivered));
    lastRead = result;
    return out;
  }

  std::unique_ptr<Ring> ring = std::make_unique<Ring>();
  ReadCursor self = cursorAtHead(*ring);
  bool echo = false;
  Kit::FilterState filters{};
  RingRead lastRead{};
};

TEST_F(RingTest, ANewCursorSeesOnlyLaterFrames) {
  send(5, kOther);
  self = cursorAtHead(*ring);
  send(1, kOther);
  const std::vector<st_canmsg> frames = read();
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].id, 5U);
  EXPECT_EQ(frames[0].msgLost, 0);
}

TEST_F(RingTest, TakesOnlyFramesAtItsRateThroughItsFiltersAndNotItsOwnWithoutEcho) {
  send(1, kOther);
  send(1, kOther, kBaud + 1);
  send(1, kSelf);
  Kit::setFilterMode(filters, e_FILTER_MODE_J2534);
  Kit::addRange(filters, e_J2534_MODE_EXCL, 3, 3);
  send(2, kOther);  // 3 is filtered out, 4 passes
  const std::vector<st_canmsg> frames = read();
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].id, 0U);
  EXPECT_EQ(frames[1].id, 4U);
  EXPECT_EQ(lastRead.lastArrival, 4U);
}

TEST_F(RingTest, FramesStillOnTheWireWaitForALaterRead) {
  send(3, kOther);  // arriving at 0, 1 and 2
  ASSERT_EQ(read(4, 1).size(), 2U);
  EXPECT_EQ(lastRead.nextArrival, 2U);
  EXPECT_EQ(read(4, 2).size(), 1U);
  EXPECT_EQ(lastRead.nextArrival, kAllArrived);
}

TEST_F(RingTest, OverflowLosesTheOldestAndCountsThem) {
  struct Case {
    uint64_t extra;
    uint8_t lost;
  };
  for (const Case c : {Case{1, 1}, Case{100, 100}, Case{255, 255}, Case{1000, 255}}) {
    ring = std::make_unique<Ring>();
    self = cursorAtHead(*ring);
    send(kRingFrames + c.extra, kOther);
    const std::vector<st_canmsg> frames = read(2);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0].id, c.extra) << "the oldest frame still held";
    EXPECT_EQ(frames[0].msgLost, c.lost);
    EXPECT_EQ(frames[1].msgLost, 0) << "only the first frame after the loss carries it";
  }
}

// A pure sender without echo never reads its own frames; when they fall out of the ring they
// are not lost to it.
TEST_F(RingTest, OwnFramesOfAHandleWithoutEchoAreNotLost) {
  send(kRingFrames + 500, kSelf);
  send(1, kOther);
  const std::vector<st_canmsg> frames = read();
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].id, kRingFrames + 500);
  EXPECT_EQ(frames[0].msgLost, 0);
}

TEST_F(RingTest, MixedTrafficCountsOnlyOthersFramesAsLost) {
  for (int i = 0; i < 10; ++i) {
    send(1, kSelf);
    send(1, kOther);
  }
  send(kRingFrames, kOther);  // the 10 own and 10 foreign frames fall out
  const std::vector<st_canmsg> frames = read();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].msgLost, 10);
}

TEST_F(RingTest, OwnFramesCountAsLostWithEcho) {
  echo = true;
  send(kRingFrames + 7, kSelf);
  const std::vector<st_canmsg> frames = read();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].msgLost, 7);
}

// Own frames the handle skipped over leave nothing behind that a later overflow could take
// for own frames still unread.
TEST_F(RingTest, OwnFramesReadPastDoNotHideLaterLosses) {
  send(5, kSelf);
  send(1, kOther);
  ASSERT_EQ(read().size(), 1U);
  send(kRingFrames + 3, kOther);
  const std::vector<st_canmsg> frames = read();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].msgLost, 3);
}

}  // namespace
}  // namespace Vel::Sim
