#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <optional>

#include "abi/st_canmsg.h"
#include "abi/st_canmsgfd.h"
#include "kit/filters.h"
#include "parts/slot_id.h"

// A net's broadcast ring. Senders append at head; every handle reads at its own cursor, so a
// send costs the same however many handles listen. Frames are never taken out: the ring holds
// the last kRingFrames, and a sender about to overwrite the oldest first moves every cursor
// still at it one frame on, counting the frame as lost to that handle if the handle would have
// received it. So a cursor never rests on the entry being written, and a sender that dies
// while writing it hands nobody a frame it never committed. The caller holds the bus lock for
// every operation.
namespace Vel::Sim {

inline constexpr uint64_t kRingFrames = 2048;
// Handle slots the ring can tell apart in its set of lagging cursors.
inline constexpr int kRingReaderSlots = 128;

// An FD frame's entry holds its identifier, kind, length (up to 64) and first eight data bytes
// in `frame`, its FD flags in `fd` and the rest of its data in the ring's tail of the same
// place; a classic frame's `fd` is 0 and it never touches the tails, so classic traffic costs
// what it did before FD.
struct RingEntry {
  st_canmsg frame;  // as it is delivered, tstamp included
  SlotId sender;
  int32_t baud;  // the sender's rate: only handles at this rate can receive the frame
  uint8_t fd;    // e_CANFD_FD, with e_CANFD_BRS and e_CANFD_ESI as sent; 0: a classic frame
  uint8_t reserved[3];
  uint64_t timeUs;  // bus time the frame has fully arrived
};
static_assert(sizeof(RingEntry) == 40, "the FD flags live in what was padding");

// Data bytes 8 to 63 of the FD frame in the entry of the same place.
struct FdTail {
  uint8_t data[56];
};

struct Ring {
  // Sequence number of the next frame; entry s lives at s % kRingFrames. Aligned so that a
  // commit is one store in a 32-bit build too: a sender that dies in it leaves no torn head.
  alignas(8) uint64_t head;
  // Every cursor outside `lagging` is at this sequence number or beyond: until the oldest
  // frame reaches it, no cursor needs to be looked for.
  uint64_t unscannedFrom;
  uint64_t lagging[kRingReaderSlots / 64];  // slots whose cursor was at the oldest frame
  RingEntry entries[kRingFrames];
  FdTail fdTails[kRingFrames];

  bool anyLagging() const { return (lagging[0] | lagging[1]) != 0; }
};
static_assert(kRingReaderSlots == 128, "anyLagging looks at two words");

struct ReadCursor {
  uint64_t next;         // sequence number of the next frame to look at
  uint64_t lostTotal;    // frames this handle lost since it opened
  uint32_t pendingLost;  // frames lost since the last frame delivered, saturating
  uint32_t reserved;
};

// A cursor at the head: the frames already on the ring are not for a newly opened handle.
ReadCursor cursorAtHead(const Ring& ring);

// Drops every frame the cursor has not read; the losses counted so far stay counted.
void skipToHead(const Ring& ring, ReadCursor& cursor);

// A handle reading its net's ring: it takes the frames sent at its rate that its filters let
// through, its own only with echo, and FD frames only in FD mode: without it an FD frame is
// neither taken nor lost.
struct RingReader {
  SlotId self;
  bool echo;
  int32_t baud;
  const Kit::FilterState& filters;
  bool fdMode = false;
};

// A handle as the ring's sender sees it.
struct RingHandle {
  ReadCursor& cursor;
  RingReader reader;
};

// The oldest frame is about to be overwritten: the cursor, which is at it, moves past it and
// counts it as lost if the reader would have taken it; without echo it also passes the
// reader's own frames that follow.
void retireOldestFor(const Ring& ring, ReadCursor& cursor, const RingReader& reader);

// Moves every cursor that is still at the oldest frame past it. readers(slot) gives the handle
// in that slot if it is open and reads this ring, else nothing; it is asked for all slots only
// when the oldest frame reaches unscannedFrom, and otherwise only for the lagging ones.
template <typename Readers>
void retireOldest(Ring& ring, Readers& readers) {
  const uint64_t oldest = ring.head - kRingFrames;
  constexpr int kWordBits = 64;
  if (oldest >= ring.unscannedFrom) {
    // A handle opened from now on starts at the head.
    uint64_t lowest = ring.head;
    for (int slot = 0; slot < kRingReaderSlots; ++slot) {
      if (const std::optional<RingHandle> handle = readers(slot)) {
        if (handle->cursor.next <= oldest) {
          ring.lagging[slot / kWordBits] |= uint64_t{1} << (slot % kWordBits);
        } else if (handle->cursor.next < lowest) {
          lowest = handle->cursor.next;
        }
      }
    }
    ring.unscannedFrom = lowest;
  }
  for (int word = 0; word < kRingReaderSlots / kWordBits; ++word) {
    for (uint64_t rest = ring.lagging[word]; rest != 0; rest &= rest - 1) {
      const int slot = word * kWordBits + std::countr_zero(rest);
      const std::optional<RingHandle> handle = readers(slot);
      if (handle && handle->cursor.next <= oldest) {
        retireOldestFor(ring, handle->cursor, handle->reader);
        continue;
      }
      // Closed, or read on: it no longer lags. Its place is noted before it leaves the set, so
      // that a sender dying in between leaves no cursor that nobody looks for.
      if (handle && handle->cursor.next < ring.unscannedFrom) {
        ring.unscannedFrom = handle->cursor.next;
      }
      ring.lagging[word] &= ~(uint64_t{1} << (slot % kWordBits));
    }
  }
}

// The entry a sender fills in place; it becomes a frame only once committed, so a sender that
// dies in between leaves no half-written frame. On a full ring the cursors still at the oldest
// frame move past it first (see retireOldest).
template <typename Readers>
RingEntry& ringHeadEntry(Ring& ring, Readers& readers) {
  if (ring.head >= kRingFrames &&
      (ring.head - kRingFrames >= ring.unscannedFrom || ring.anyLagging())) {
    retireOldest(ring, readers);
  }
  return ring.entries[ring.head % kRingFrames];
}

// Commits the head entry as a frame.
inline void ringCommit(Ring& ring) {
  static_assert(std::atomic_ref<uint64_t>::is_always_lock_free &&
                alignof(Ring) >= std::atomic_ref<uint64_t>::required_alignment);
  const uint64_t next = ring.head + 1;
  std::atomic_ref<uint64_t>(ring.head).store(next, std::memory_order_relaxed);
}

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
// The same into FD records, classic frames and (in FD mode) FD frames alike.
RingRead ringRead(const Ring& ring, ReadCursor& cursor, const RingReader& reader,
                  uint64_t arrivedBy, st_canmsgfd* out, int32_t wanted);

}  // namespace Vel::Sim
