#include "parts/ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Vel::Sim {
namespace {

constexpr SlotId kSelf{1, 1};
constexpr SlotId kOther{2, 1};
constexpr int32_t kBaud = 2;

// One net's ring with one handle on it, kSelf in slot 0, whose cursor `self` is; the frames of
// kOther come from another net of the bus, as far as this ring can tell. `listeners` are more
// handles on the net, in the slots after kSelf's.
class RingTest : public testing::Test {
 protected:
  struct Listener {
    ReadCursor cursor;
    Kit::FilterState filters;
  };

  void SetUp() override { resetFilters(); }
  void resetFilters() { Kit::resetFilters(filters); }

  // What a sender that overwrites the oldest frame asks about the handles in the slots.
  std::optional<RingHandle> handleIn(int slot) {
    ++handlesAskedFor;
    if (slot == 0) {
      return RingHandle{self, {kSelf, echo, kBaud, filters}};
    }
    if (slot <= static_cast<int>(listeners.size())) {
      Listener& listener = listeners[static_cast<size_t>(slot - 1)];
      const SlotId id{static_cast<uint16_t>(slot + 1), 1};
      return RingHandle{listener.cursor, {id, false, kBaud, listener.filters}};
    }
    return std::nullopt;
  }

  // The entry at the head, filled in as a sender would before it commits.
  RingEntry& beginFrame(SlotId sender, int32_t baud, uint32_t id) {
    auto readers = [this](int slot) { return handleIn(slot); };
    RingEntry& entry = ringHeadEntry(*ring, readers);
    entry = RingEntry{};
    entry.frame.id = id;
    entry.sender = sender;
    entry.baud = baud;
    entry.timeUs = ring->head;
    return entry;
  }

  // Frames whose identifier is their sequence number, unless one is given.
  void send(uint64_t frames, SlotId sender, int32_t baud = kBaud,
            std::optional<uint32_t> id = std::nullopt) {
    for (uint64_t i = 0; i < frames; ++i) {
      beginFrame(sender, baud, id.value_or(static_cast<uint32_t>(ring->head)));
      ringCommit(*ring);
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
  std::vector<Listener> listeners;
  RingRead lastRead{};
  uint64_t handlesAskedFor = 0;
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

// A sender killed between filling the head entry and committing it leaves that entry half
// written. On a full ring it is also where the oldest frame was, so a cursor that lagged a whole
// ring behind must not be handed it: that frame is lost, and the next one is the oldest left.
TEST_F(RingTest, AnEntryLeftUncommittedIsNeverDelivered) {
  send(kRingFrames, kOther);
  beginFrame(kOther, kBaud, 0xBAD);  // and the sender dies here
  std::vector<st_canmsg> frames = read(static_cast<int32_t>(kRingFrames));
  ASSERT_EQ(frames.size(), kRingFrames - 1);
  EXPECT_EQ(frames[0].id, 1U) << "the oldest committed frame that is not being overwritten";
  EXPECT_EQ(frames[0].msgLost, 1) << "the overwritten frame is lost";
  EXPECT_EQ(frames.back().id, kRingFrames - 1);
  EXPECT_EQ(self.lostTotal, 1U);

  send(1, kOther);  // the next sender writes the entry anew
  frames = read();
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].id, kRingFrames);
  EXPECT_EQ(frames[0].msgLost, 0);
}

// Only frames the handle would have been given count as lost: at its rate, through its
// filters, its own only with echo.
TEST_F(RingTest, LossesCountOnlyFramesTheHandleWouldHaveTaken) {
  constexpr uint32_t kWanted = 0x123;
  constexpr uint32_t kForeign = 0x456;
  constexpr uint64_t kFlood = 3 * kRingFrames;
  // The flood and one wanted frame after it: the first frames of the flood fall out.
  constexpr uint64_t kFallenOut = kFlood + 1 - kRingFrames;
  struct Case {
    const char* what;
    std::function<void()> flood;
    bool echo;
    uint64_t lost;
  };
  const std::vector<Case> cases = {
      {"other identifiers", [&] { send(kFlood, kOther, kBaud, kForeign); }, false, 0},
      {"another rate", [&] { send(kFlood, kOther, kBaud + 1, kWanted); }, false, 0},
      {"own frames without echo", [&] { send(kFlood, kSelf, kBaud, kWanted); }, false, 0},
      {"own frames with echo", [&] { send(kFlood, kSelf, kBaud, kWanted); }, true, kFallenOut},
      {"one in three its own",
       [&] {
         for (uint64_t i = 0; i < kFlood; ++i) {
           send(1, kOther, kBaud, i % 3 == 0 ? kWanted : kForeign);
         }
       },
       false, (kFallenOut + 2) / 3},
  };
  for (const Case& c : cases) {
    ring = std::make_unique<Ring>();
    self = cursorAtHead(*ring);
    echo = c.echo;
    resetFilters();
    Kit::setFilterMode(filters, e_FILTER_MODE_J2534);
    Kit::addRange(filters, e_J2534_MODE_INCL, kWanted, kWanted);
    c.flood();
    send(1, kOther, kBaud, kWanted);
    std::vector<st_canmsg> frames = read(static_cast<int32_t>(kRingFrames));
    ASSERT_FALSE(frames.empty()) << c.what;
    EXPECT_EQ(frames[0].msgLost, std::min<uint64_t>(c.lost, 255)) << c.what;
    EXPECT_EQ(self.lostTotal, c.lost) << c.what;
  }
}

TEST_F(RingTest, TheTotalCountsEveryLossBeyondTheCap) {
  send(kRingFrames + 1000, kOther);
  ASSERT_EQ(read(1).size(), 1U);
  EXPECT_EQ(lastRead.delivered, 1);
  EXPECT_EQ(self.lostTotal, 1000U);
  send(kRingFrames + 500, kOther);
  const std::vector<st_canmsg> frames = read(1);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].msgLost, 255);
  EXPECT_EQ(self.lostTotal, 1000U + 500U + kRingFrames - 1)
      << "the frames left unread after the first read fell out too";
}

TEST_F(RingTest, ClearingKeepsTheTotalButNotThePendingLoss) {
  send(kRingFrames + 10, kOther);
  skipToHead(*ring, self);
  send(1, kOther);
  const std::vector<st_canmsg> frames = read();
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].msgLost, 0);
  EXPECT_EQ(self.lostTotal, 10U);
}

// A cursor found outside the ring (torn, or the memory damaged) is brought back to the oldest
// frame that is surely whole; what it skipped counts as lost.
TEST_F(RingTest, ACursorOutsideTheRingIsBroughtBack) {
  send(3 * kRingFrames, kOther);
  self = cursorAtHead(*ring);
  self.next = ring->head + 5;
  EXPECT_TRUE(read().empty());
  send(1, kOther);
  std::vector<st_canmsg> frames = read();
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].id, 3 * kRingFrames);

  self.next = 0;
  send(1, kOther);
  frames = read(1);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].id, ring->head - kRingFrames + 1);
  EXPECT_EQ(frames[0].msgLost, 255);
  EXPECT_EQ(self.lostTotal, ring->head - kRingFrames + 1);
}

// The sender looks for lagging cursors only when the oldest frame reaches the lowest cursor it
// knows of, so a handle that keeps up costs it nothing per frame, however many there are; and
// a pure sender, kSelf here, which never reads, is moved past all its own frames at once. 16
// listeners read after every frame.
TEST_F(RingTest, ASenderLooksAtTheHandlesOnlyWhenOneLags) {
  listeners.resize(16);
  for (Listener& listener : listeners) {
    listener.cursor = cursorAtHead(*ring);
    Kit::resetFilters(listener.filters);
  }
  auto readAll = [&] {
    std::vector<st_canmsg> out(1);
    for (size_t i = 0; i < listeners.size(); ++i) {
      const SlotId id{static_cast<uint16_t>(i + 2), 1};
      ringRead(*ring, listeners[i].cursor, RingReader{id, false, kBaud, listeners[i].filters},
               kAllArrived, out.data(), 1);
    }
  };
  constexpr uint64_t kFrames = 20 * kRingFrames;
  for (uint64_t i = 0; i < kFrames; ++i) {
    send(1, kSelf);
    readAll();
  }
  const uint64_t sentFull = kFrames - kRingFrames;  // frames sent on a full ring
  EXPECT_LT(handlesAskedFor, sentFull / 8) << "a full look once a ring, not a question a frame";
  for (const Listener& listener : listeners) {
    EXPECT_EQ(listener.cursor.lostTotal, 0U);
  }

  // Once kSelf has caught up, nobody lags and the sender asks nothing for a ring's worth.
  EXPECT_EQ(read(static_cast<int32_t>(kRingFrames)).size(), 0U) << "its own frames, no echo";
  send(1, kSelf);
  readAll();
  handlesAskedFor = 0;
  for (uint64_t i = 0; i < kRingFrames - 2; ++i) {
    send(1, kOther);
    readAll();
    read(1);
  }
  EXPECT_EQ(handlesAskedFor, 0U);
}

}  // namespace
}  // namespace Vel::Sim
