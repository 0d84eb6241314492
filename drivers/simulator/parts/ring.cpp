#include "parts/ring.h"

#include <algorithm>
#include <atomic>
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

// The head as it is now, read once: the caller holds the bus lock, but any process of the user
// can write the ring, and a walk that read the head again on every pass could be led past it
// by a value put back a moment later, and walk on for ever holding the lock.
uint64_t headNow(const Ring& ring) {
  return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(ring.head))
      .load(std::memory_order_relaxed);
}

// Senders keep every cursor within the ring and off an entry they are writing (see
// retireOldest). A cursor found further behind or ahead was torn or damaged: it goes to the
// oldest frame that is surely whole, and what it skipped counts as lost. Gives where the
// cursor's walk starts: at most a ring's worth before `head`.
uint64_t keepInRing(uint64_t head, ReadCursor& cursor) {
  const uint64_t next = cursor.next;
  if (next > head) {
    return head;
  }
  if (head - next > kRingFrames) {
    const uint64_t oldestWhole = head - kRingFrames + 1;
    countLost(cursor, oldestWhole - next);
    return oldestWhole;
  }
  return next;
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

// The walk goes from where the cursor is kept to the head read once: a ring's worth at most.
template <typename Record>
RingRead readInto(const Ring& ring, ReadCursor& cursor, const RingReader& reader,
                  uint64_t arrivedBy, Record* out, int32_t wanted) {
  const uint64_t head = headNow(ring);
  uint64_t next = keepInRing(head, cursor);
  RingRead read{0, 0, kAllArrived};
  while (read.delivered < wanted && next < head) {
    const std::size_t index = next % kRingFrames;
    const RingEntry& entry = ring.entries[index];
    if (entry.timeUs > arrivedBy) {
      read.nextArrival = entry.timeUs;
      break;
    }
    ++next;
    if (!takes(reader, entry)) {
      continue;
    }
    deliverEntry(out[read.delivered], ring, index, entry, takeLost(cursor));
    read.lastArrival = entry.timeUs;
    ++read.delivered;
  }
  cursor.next = next;
  return read;
}

}  // namespace

ReadCursor cursorAtHead(const Ring& ring) { return {ring.head, 0, 0, 0}; }

void skipToHead(const Ring& ring, ReadCursor& cursor) {
  cursor.next = ring.head;
  cursor.pendingLost = 0;
}

void retireOldestFor(const Ring& ring, ReadCursor& cursor, const RingReader& reader) {
  const uint64_t head = headNow(ring);
  if (head < kRingFrames) {
    return;  // a ring that is not full has nothing to retire
  }
  const uint64_t oldest = head - kRingFrames;
  const uint64_t from = cursor.next;
  if (from > oldest) {
    return;  // read on meanwhile
  }
  // Counted before the cursor moves: a sender that dies in between makes the next one count
  // the frame again, which overstates the loss by one rather than hiding it.
  countLost(cursor,
            (oldest - from) + (takes(reader, ring.entries[oldest % kRingFrames]) ? 1U : 0U));
  // A handle without echo never receives its own frames, whatever it sets later: passing them
  // all now spares its sender this step for every one of them. A pure sender, which never
  // reads, lags the whole time. The walk ends at the head read above, within the ring.
  uint64_t next = oldest + 1;
  if (!reader.echo) {
    while (next < head && ring.entries[next % kRingFrames].sender == reader.self) {
      ++next;
    }
  }
  cursor.next = next;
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
