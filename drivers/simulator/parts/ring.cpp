#include "parts/ring.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

#include "kit/limits.h"

namespace Vel::Sim {

namespace {

bool takes(const RingReader& reader, const RingEntry& entry) {
  if (!reader.echo && entry.sender == reader.self) {
    return false;
  }
  if (entry.fd != 0 && !reader.fdMode) {
    return false;
  }
  return entry.baud == reader.baud && Kit::passesFilters(reader.filters, entry.frame);
}

void countLost(ReadCursor& cursor, uint64_t lost) {
  cursor.lostTotal += lost;
  const uint64_t pending =
      std::min<uint64_t>(cursor.pendingLost + lost, std::numeric_limits<uint32_t>::max());
  cursor.pendingLost = static_cast<uint32_t>(pending);
}

// Senders keep every cursor within the ring and off an entry they are writing (see
// retireOldest). A cursor found further behind or ahead was torn or damaged: it goes to the
// oldest frame that is surely whole, and what it skipped counts as lost.
void keepInRing(const Ring& ring, ReadCursor& cursor) {
  if (cursor.next > ring.head) {
    cursor.next = ring.head;
  } else if (ring.head - cursor.next > kRingFrames) {
    const uint64_t oldestWhole = ring.head - kRingFrames + 1;
    countLost(cursor, oldestWhole - cursor.next);
    cursor.next = oldestWhole;
  }
}

// Takes the lost count for the frame about to be delivered.
uint8_t takeLost(ReadCursor& cursor) {
  const uint8_t lost = Kit::msgLostOf(cursor.pendingLost);
  cursor.pendingLost = 0;
  return lost;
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

// An entry as an FD record: the kind's flags from the classic fields, the FD flags, and the
// data past the eighth byte from the tail of an FD frame, zeros for a classic one.
void deliver(st_canmsgfd& out, const RingEntry& entry, const FdTail& tail, uint8_t lost) {
  const st_canmsg& frame = entry.frame;
  out.id = frame.id;
  out.len = frame.len;
  out.flags = static_cast<uint8_t>((frame.extended != 0 ? e_CANFD_EXTENDED : 0) |
                                   (frame.remote != 0 ? e_CANFD_REMOTE : 0) | entry.fd);
  out.msgLost = lost;
  out.reserved = 0;
  std::memcpy(out.data, frame.data, sizeof frame.data);
  if (entry.fd != 0) {
    std::memcpy(out.data + sizeof frame.data, tail.data, sizeof tail.data);
  } else {
    std::memset(out.data + sizeof frame.data, 0, sizeof tail.data);
  }
  out.tstamp = frame.tstamp;
}

void deliverEntry(st_canmsg& out, const Ring&, std::size_t, const RingEntry& entry, uint8_t lost) {
  deliver(out, entry.frame, lost);
}

void deliverEntry(st_canmsgfd& out, const Ring& ring, std::size_t index, const RingEntry& entry,
                  uint8_t lost) {
  deliver(out, entry, ring.fdTails[index], lost);
}

template <typename Record>
RingRead readInto(const Ring& ring, ReadCursor& cursor, const RingReader& reader,
                  uint64_t arrivedBy, Record* out, int32_t wanted) {
  keepInRing(ring, cursor);
  RingRead read{0, 0, kAllArrived};
  while (read.delivered < wanted && cursor.next != ring.head) {
    const std::size_t index = cursor.next % kRingFrames;
    const RingEntry& entry = ring.entries[index];
    if (entry.timeUs > arrivedBy) {
      read.nextArrival = entry.timeUs;
      break;
    }
    ++cursor.next;
    if (!takes(reader, entry)) {
      continue;
    }
    deliverEntry(out[read.delivered], ring, index, entry, takeLost(cursor));
    read.lastArrival = entry.timeUs;
    ++read.delivered;
  }
  return read;
}

}  // namespace

ReadCursor cursorAtHead(const Ring& ring) { return {ring.head, 0, 0, 0}; }

void skipToHead(const Ring& ring, ReadCursor& cursor) {
  cursor.next = ring.head;
  cursor.pendingLost = 0;
}

void retireOldestFor(const Ring& ring, ReadCursor& cursor, const RingReader& reader) {
  const uint64_t oldest = ring.head - kRingFrames;
  // Counted before the cursor moves: a sender that dies in between makes the next one count
  // the frame again, which overstates the loss by one rather than hiding it.
  const uint64_t lost =
      (oldest - cursor.next) + (takes(reader, ring.entries[oldest % kRingFrames]) ? 1U : 0U);
  if (lost > 0) {
    countLost(cursor, lost);
  }
  cursor.next = oldest + 1;
  // A handle without echo never receives its own frames, whatever it sets later: passing them
  // all now spares its sender this step for every one of them. A pure sender, which never
  // reads, lags the whole time.
  if (!reader.echo) {
    while (cursor.next != ring.head &&
           ring.entries[cursor.next % kRingFrames].sender == reader.self) {
      ++cursor.next;
    }
  }
}

RingRead ringRead(const Ring& ring, ReadCursor& cursor, const RingReader& reader,
                  uint64_t arrivedBy, st_canmsg* out, int32_t wanted) {
  return readInto(ring, cursor, reader, arrivedBy, out, wanted);
}

RingRead ringRead(const Ring& ring, ReadCursor& cursor, const RingReader& reader,
                  uint64_t arrivedBy, st_canmsgfd* out, int32_t wanted) {
  return readInto(ring, cursor, reader, arrivedBy, out, wanted);
}

}  // namespace Vel::Sim
