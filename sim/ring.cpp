#include "ring.h"

#include <algorithm>
#include <limits>

namespace Vel::Sim {

namespace {

constexpr uint32_t kLostCap = 255;

bool isOwn(const RingEntry& entry, SlotId self, bool echo) { return !echo && entry.sender == self; }

}  // namespace

void ringPush(Ring& ring, const RingEntry& entry) {
  ring.entries[ring.head % kRingFrames] = entry;
  // Only now does the frame exist: a sender that dies above leaves no half-written frame.
  ++ring.head;
}

ReadCursor cursorAtHead(const Ring& ring) { return {ring.head, 0, 0}; }

void catchUp(const Ring& ring, ReadCursor& cursor, SlotId self, bool echo) {
  const uint64_t behind = ring.head - cursor.next;
  if (behind <= kRingFrames) {
    return;
  }
  const uint64_t oldest = ring.head - kRingFrames;
  uint32_t ownKept = 0;
  if (cursor.ownUnread > 0) {
    for (uint64_t s = oldest; s < ring.head; ++s) {
      ownKept += isOwn(ring.entries[s % kRingFrames], self, echo) ? 1U : 0U;
    }
  }
  const uint64_t ownLost = cursor.ownUnread > ownKept ? cursor.ownUnread - ownKept : 0;
  const uint64_t skipped = oldest - cursor.next;
  const uint64_t lost = skipped > ownLost ? skipped - ownLost : 0;
  const uint64_t total =
      std::min<uint64_t>(cursor.pendingLost + lost, std::numeric_limits<uint32_t>::max());
  cursor.pendingLost = static_cast<uint32_t>(total);
  cursor.ownUnread = ownKept;
  cursor.next = oldest;
}

const RingEntry* peek(const Ring& ring, const ReadCursor& cursor) {
  return cursor.next == ring.head ? nullptr : &ring.entries[cursor.next % kRingFrames];
}

void advance(ReadCursor& cursor, const RingEntry& passed, SlotId self, bool echo) {
  if (isOwn(passed, self, echo) && cursor.ownUnread > 0) {
    --cursor.ownUnread;
  }
  ++cursor.next;
}

uint8_t takeLost(ReadCursor& cursor) {
  const uint32_t lost = std::min(cursor.pendingLost, kLostCap);
  cursor.pendingLost = 0;
  return static_cast<uint8_t>(lost);
}

}  // namespace Vel::Sim
