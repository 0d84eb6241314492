#pragma once

#include <cstdint>

#include "abi/st_canmsg.h"
#include "handles/slot_id.h"

// A net's broadcast ring. Senders append at head; every handle reads at its own cursor, so a
// send costs the same however many handles listen. Frames are never taken out: a cursor that
// falls more than the ring's capacity behind has lost the oldest frames and jumps forward.
// The caller holds the bus lock for every operation.
namespace Vel::Sim {

inline constexpr uint64_t kRingFrames = 2048;

struct RingEntry {
  st_canmsg frame;  // as it is delivered, tstamp included
  SlotId sender;
  int32_t baud;     // the sender's rate: only handles at this rate can receive the frame
  uint64_t timeUs;  // bus time the frame has fully arrived
};

struct Ring {
  uint64_t head;  // sequence number of the next frame; entry s lives at s % kRingFrames
  RingEntry entries[kRingFrames];
};

struct ReadCursor {
  uint64_t next;         // sequence number of the next frame to look at
  uint32_t ownUnread;    // own frames in [next, head), tracked only for handles without echo
  uint32_t pendingLost;  // frames lost since the last frame delivered, saturating
};

void ringPush(Ring& ring, const RingEntry& entry);

// For a sender that fills the next entry in place: the entry at the head, which exists as a
// frame only once ringCommit has moved the head past it, so a sender that dies in between
// leaves no half-written frame.
inline RingEntry& ringHeadEntry(Ring& ring) { return ring.entries[ring.head % kRingFrames]; }
inline void ringCommit(Ring& ring) { ++ring.head; }

// A cursor at the head: the frames already on the ring are not for a newly opened handle.
ReadCursor cursorAtHead(const Ring& ring);

// Brings a cursor that fell behind back into the ring and adds the frames that were lost to
// pendingLost. Own frames of a handle without echo were never going to be read, so they do
// not count as lost.
void catchUp(const Ring& ring, ReadCursor& cursor, SlotId self, bool echo);

// Called for every frame a handle looks at, so defined here.
inline bool isOwnFrame(const RingEntry& entry, SlotId self, bool echo) {
  return !echo && entry.sender == self;
}

// The entry at the cursor, or null at the head.
inline const RingEntry* peek(const Ring& ring, const ReadCursor& cursor) {
  return cursor.next == ring.head ? nullptr : &ring.entries[cursor.next % kRingFrames];
}

inline void advance(ReadCursor& cursor, const RingEntry& passed, SlotId self, bool echo) {
  if (isOwnFrame(passed, self, echo) && cursor.ownUnread > 0) {
    --cursor.ownUnread;
  }
  ++cursor.next;
}

// Takes the lost count for the frame about to be delivered, capped at 255.
inline uint8_t takeLost(ReadCursor& cursor) {
  constexpr uint32_t kLostCap = 255;
  const uint32_t lost = cursor.pendingLost < kLostCap ? cursor.pendingLost : kLostCap;
  cursor.pendingLost = 0;
  return static_cast<uint8_t>(lost);
}

}  // namespace Vel::Sim
