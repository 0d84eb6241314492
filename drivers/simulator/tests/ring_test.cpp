#include "frames/ring.h"

#include <gtest/gtest.h>

#include <memory>

namespace Vel::Sim {
namespace {

constexpr SlotId kSelf{1, 1};
constexpr SlotId kOther{2, 1};

class RingTest : public testing::Test {
 protected:
  void push(uint64_t frames, SlotId sender) {
    for (uint64_t i = 0; i < frames; ++i) {
      RingEntry entry{};
      entry.frame.id = static_cast<uint32_t>(ring->head);
      entry.sender = sender;
      ringPush(*ring, entry);
    }
  }

  // Reads every remaining frame the way the receive path does; returns the first delivered.
  const RingEntry* firstDelivered(ReadCursor& cursor, bool echo, uint8_t& lost) {
    catchUp(*ring, cursor, kSelf, echo);
    while (const RingEntry* entry = peek(*ring, cursor)) {
      advance(cursor, *entry, kSelf, echo);
      if (echo || !(entry->sender == kSelf)) {
        lost = takeLost(cursor);
        return entry;
      }
    }
    return nullptr;
  }

  std::unique_ptr<Ring> ring = std::make_unique<Ring>();
};

TEST_F(RingTest, ANewCursorSeesOnlyLaterFrames) {
  push(5, kOther);
  ReadCursor cursor = cursorAtHead(*ring);
  push(1, kOther);
  uint8_t lost = 99;
  const RingEntry* entry = firstDelivered(cursor, false, lost);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->frame.id, 5U);
  EXPECT_EQ(lost, 0);
}

TEST_F(RingTest, OverflowLosesTheOldestAndCountsThem) {
  struct Case {
    uint64_t extra;
    uint8_t lost;
  };
  for (const Case c : {Case{1, 1}, Case{100, 100}, Case{255, 255}, Case{1000, 255}}) {
    ring = std::make_unique<Ring>();
    ReadCursor cursor = cursorAtHead(*ring);
    push(kRingFrames + c.extra, kOther);
    uint8_t lost = 0;
    const RingEntry* entry = firstDelivered(cursor, false, lost);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->frame.id, c.extra) << "the oldest frame still held";
    EXPECT_EQ(lost, c.lost);
    EXPECT_EQ(takeLost(cursor), 0) << "only the first frame after the loss carries it";
  }
}

TEST_F(RingTest, OwnFramesOfAHandleWithoutEchoAreNotLost) {
  ReadCursor cursor = cursorAtHead(*ring);
  // The handle sends a lot and never reads, as a pure sender does; then one frame arrives.
  for (uint64_t i = 0; i < kRingFrames + 500; ++i) {
    push(1, kSelf);
    ++cursor.ownUnread;
  }
  push(1, kOther);
  uint8_t lost = 99;
  const RingEntry* entry = firstDelivered(cursor, false, lost);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->sender == kOther);
  EXPECT_EQ(lost, 0);
}

TEST_F(RingTest, OwnFramesCountAsLostWithEcho) {
  ReadCursor cursor = cursorAtHead(*ring);
  push(kRingFrames + 7, kSelf);
  uint8_t lost = 0;
  ASSERT_NE(firstDelivered(cursor, true, lost), nullptr);
  EXPECT_EQ(lost, 7);
}

TEST_F(RingTest, MixedTrafficCountsOnlyOthersFramesAsLost) {
  ReadCursor cursor = cursorAtHead(*ring);
  // 10 own and 10 foreign frames fall out of the ring.
  for (int i = 0; i < 10; ++i) {
    push(1, kSelf);
    ++cursor.ownUnread;
    push(1, kOther);
  }
  push(kRingFrames, kOther);
  uint8_t lost = 0;
  ASSERT_NE(firstDelivered(cursor, false, lost), nullptr);
  EXPECT_EQ(lost, 10);
}

}  // namespace
}  // namespace Vel::Sim
