#include "frames/ring.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

namespace Vel::Sim {

namespace {

constexpr uint32_t kLostCap = 255;

// Called for every frame a handle looks at.
bool isOwnFrame(const RingEntry& entry, SlotId self, bool echo) {
  return !echo && entry.sender == self;
}

// Brings a cursor that fell behind back into the ring and adds the frames that were lost to
// pendingLost. Own frames of a handle without echo were never going to be read, so they do
// not count as lost.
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

bool takes(const RingReader& reader, const RingEntry& entry) {
  return entry.baud == reader.baud && Kit::passesFilters(reader.filters, entry.frame);
}

// Takes the lost count for the frame about to be delivered.
uint8_t takeLost(ReadCursor& cursor) {
  const uint32_t lost = std::min(cursor.pendingLost, kLostCap);
  cursor.pendingLost = 0;
  return static_cast<uint8_t>(lost);
}

// The frame with its lost count, stored in three parts that do not overlap: a byte stored into
// a record just stored whole would stall the caller, who reads the record right after.
void deliver(st_canmsg& out, const st_canmsg& frame, uint8_t lost) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr unsigned kLostShift = 8 * offsetof(st_canmsg, msgLost);
    uint64_t head = 0;  // id, len, msgLost, extended, remote
    std::memcpy(&head, &frame, sizeof head);
    head = (head & ~(uint64_t{0xFF} << kLostShift)) | uint64_t{lost} << kLostShift;
    std::memcpy(&out, &head, sizeof head);
    std::memcpy(out.data, frame.data, sizeof out.data);
    out.tstamp = frame.tstamp;
  } else {
    out = frame;
    out.msgLost = lost;
  }
}

}  // namespace

ReadCursor cursorAtHead(const Ring& ring) { return {ring.head, 0, 0}; }

RingRead ringRead(const Ring& ring, ReadCursor& cursor, const RingReader& reader,
                  uint64_t arrivedBy, st_canmsg* out, int32_t wanted) {
  catchUp(ring, cursor, reader.self, reader.echo);
  RingRead read{0, 0, kAllArrived};
  while (read.delivered < wanted && cursor.next != ring.head) {
    const RingEntry& entry = ring.entries[cursor.next % kRingFrames];
    if (entry.timeUs > arrivedBy) {
      read.nextArrival = entry.timeUs;
      break;
    }
    ++cursor.next;
    if (isOwnFrame(entry, reader.self, reader.echo)) {
      cursor.ownUnread -= cursor.ownUnread > 0 ? 1U : 0U;
      continue;
    }
    if (!takes(reader, entry)) {
      continue;
    }
    deliver(out[read.delivered], entry.frame, takeLost(cursor));
    read.lastArrival = entry.timeUs;
    ++read.delivered;
  }
  return read;
}

}  // namespace Vel::Sim
