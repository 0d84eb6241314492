#include "frames/ring.h"

#include <algorithm>
#include <limits>

namespace Vel::Sim {

void ringPush(Ring& ring, const RingEntry& entry) {
  ringHeadEntry(ring) = entry;
  ringCommit(ring);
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
      ownKept += isOwnFrame(ring.entries[s % kRingFrames], self, echo) ? 1U : 0U;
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

}  // namespace Vel::Sim
