#pragma once

#include <cstdint>

#include "abi/st_canmsg.h"
#include "handles/slot_id.h"
#include "kit/filters.h"

// A net's broadcast ring. Senders append at head; every handle reads at its own cursor, so a
// send costs the same however many handles listen. Frames are never taken out: a cursor that
// falls more than the ring's capacity behind has lost the oldest frames and jumps forward.
// A handle without echo never reads its own frames, so those do not count as lost when they
// fall out unread: its cursor keeps count of them from the moment they are sent. The caller
// holds the bus lock for every operation.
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
  uint32_t ownUnread;    // own frames in [next, head), kept only for handles without echo
  uint32_t pendingLost;  // frames lost since the last frame delivered, saturating
};

// A cursor at the head: the frames already on the ring are not for a newly opened handle.
ReadCursor cursorAtHead(const Ring& ring);

// A sender fills the entry at the head in place; it becomes a frame only once committed, so a
// sender that dies in between leaves no half-written frame.
inline RingEntry& ringHeadEntry(Ring& ring) { return ring.entries[ring.head % kRingFrames]; }

// Commits the head entry as a frame of a handle on another net of the bus.
inline void ringCommit(Ring& ring) { ++ring.head; }

// Commits the head entry as a frame its sender put on its own net; the sender's cursor notes
// it when the sender does not read its own frames. Every frame sent comes here, so it is
// defined here.
inline void ringCommitOwn(Ring& ring, ReadCursor& sender, bool senderEcho) {
  ++ring.head;
  if (!senderEcho) {
    ++sender.ownUnread;
  }
}

// A handle reading its net's ring: it takes the frames sent at its rate that its filters let
// through, its own only with echo.
struct RingReader {
  SlotId self;
  bool echo;
  int32_t baud;
  const Kit::FilterState& filters;
};

inline constexpr uint64_t kAllArrived = UINT64_MAX;

struct RingRead {
  int32_t delivered;
  uint64_t lastArrival;  // of the last frame delivered
  uint64_t nextArrival;  // of the first frame not yet arrived, or kAllArrived
};

// Delivers up to `wanted` frames the reader takes into `out`, oldest first; the first frame
// after a loss carries the number of frames lost since the last one delivered, capped at 255.
// Frames that arrive after the bus time `arrivedBy` stay for a later read.
RingRead ringRead(const Ring& ring, ReadCursor& cursor, const RingReader& reader,
                  uint64_t arrivedBy, st_canmsg* out, int32_t wanted);

}  // namespace Vel::Sim
