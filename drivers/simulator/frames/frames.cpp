#include "frames/frames.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>

#include "abi/fd_frame_rules.h"
#include "handles/handle_call.h"
#include "kit/arguments.h"
#include "kit/fd_frame_bits.h"
#include "kit/frame_bits.h"
#include "kit/limits.h"
#include "kit/receive_loop.h"
#include "kit/status.h"
#include "nets/nets.h"
#include "parts/ring.h"
#include "platform/platform.h"
#include "segment/corrupt.h"
#include "segment/test_points.h"

namespace Vel::Sim {

namespace {

constexpr uint64_t kNanosPerMicro = 1'000;
// With pacing a frame starts once the frames queued before it have gone out. A day of queued
// frames is beyond any use of the bus: a wire booked further ahead is corrupt.
constexpr uint64_t kMaxPacedUs = 86'400'000'000;

static_assert(Kit::kNoDeadline == Platform::kWaitForever);

// --- Sending

// Handles that measure a filtered bus load see the frames their filters let through.
template <typename Counted>
void addFilteredLoad(BusMemory& bus, int netIndex, const RingEntry& entry, const Counted& counted,
                     uint64_t busy) {
  if (bus.nets[netIndex].filteredLoadHandles == 0) {
    return;
  }
  for (HandleSlot& slot : bus.slots) {
    if (slot.state != kSlotOpen || slot.netIndex != netIndex ||
        slot.filteredLoadMode == e_FILTERED_BUSLOAD_OFF || slot.baud != entry.baud) {
      continue;
    }
    const bool passes = slot.filteredLoadMode == e_FILTERED_BUSLOAD_HW_FILTER
                            ? Kit::passesHardwareFilter(slot.filters, entry.frame)
                            : Kit::passesFilters(slot.filters, entry.frame);
    if (passes) {
      Kit::addToLoad(slot.filteredTotals, counted, busy);
    }
  }
}

// The handles that read a net's ring, for a sender that overwrites its oldest frame.
struct NetReaders {
  BusMemory& bus;
  int netIndex;

  std::optional<RingHandle> operator()(int slotIndex) const {
    HandleSlot& slot = bus.slots[slotIndex];
    if (slot.state != kSlotOpen || slot.netIndex != netIndex) {
      return std::nullopt;
    }
    return RingHandle{
        slot.cursor,
        {slotId(bus, slotIndex), slot.echo != 0, slot.baud, slot.filters, slot.fdMode != 0}};
  }
};
static_assert(kMaxHandles <= kRingReaderSlots);

// What every frame of one call needs to know about the sender's line, worked out once per
// call and again after each wait, when the rate may have changed.
struct SenderLine {
  bool kLine;
  int rate;  // index of the sender's baud code
  Kit::BitTime bitTime;
};

SenderLine lineOf(const HandleCall& call) {
  const int32_t baud = readOnce(call.slot.baud);
  const int rate = Abi::baudrateIndex(baud);
  if (rate < 0) {
    throw BusCorrupt{"a handle's baud rate"};
  }
  return {isKLineNet(call.netIndex), rate, Kit::bitTimeOf(bitRateOf(baud))};
}

// A classic frame as the ring and the bookkeeping take it. K-Line frames carry a flag byte
// where CAN frames carry the remote flag; on the wire they are data like any other.
class ClassicOutgoing {
 public:
  ClassicOutgoing(const st_canmsg& frame, bool kLine) : frame_(frame), kLine_(kLine) {
    if (kLine) {
      kLineCounted_ = frame;
      kLineCounted_.remote = 0;
    }
  }
  uint64_t busyNanos(const SenderLine& line) const {
    return Kit::busyNanosOf(Kit::wireBits(frame_, kLine_), line.bitTime);
  }
  const st_canmsg& head() const { return frame_; }
  void writeExtra(RingEntry& entry, FdTail& /*tail*/) const { entry.fd = 0; }
  const st_canmsg& counted() const { return kLine_ ? kLineCounted_ : frame_; }

 private:
  const st_canmsg& frame_;
  bool kLine_;
  st_canmsg kLineCounted_;  // written and read on K-Line only
};

// An FD record, classic or FD, on a CAN net; its data rate is the sender's net's.
struct FdOutgoing {
  const st_canmsgfd& frame;
  st_canmsg classic;  // identifier, kind, length and the first eight bytes
  Kit::BitTime dataBitTime;

  uint64_t busyNanos(const SenderLine& line) const {
    return Kit::busyNanosOf(Kit::fdWireBits(frame), line.bitTime, dataBitTime);
  }
  const st_canmsg& head() const { return classic; }
  void writeExtra(RingEntry& entry, FdTail& tail) const {
    const bool fd = (frame.flags & e_CANFD_FD) != 0;
    entry.fd = fd ? static_cast<uint8_t>(frame.flags & (e_CANFD_FD | e_CANFD_BRS | e_CANFD_ESI))
                  : uint8_t{0};
    if (fd) {
      std::memcpy(tail.data, frame.data + sizeof classic.data, sizeof tail.data);
    }
  }
  const st_canmsgfd& counted() const { return frame; }
};

// Appends one frame to the ring of every net on the sender's bus and does the bookkeeping.
// Returns the bus time at which the frame has fully arrived.
template <typename Outgoing>
uint64_t putFrame(HandleCall& call, const SenderLine& line, const Outgoing& outgoing,
                  uint64_t now) {
  BusMemory& bus = call.bus;
  HandleSlot& slot = call.slot;
  const int home = call.netIndex;
  const uint64_t busy = outgoing.busyNanos(line);
  uint64_t arrival = now;
  if (bus.header.pacing != 0) {
    const uint64_t start = std::max(arrival, readOnce(bus.nets[home].busFreeUs));
    if (start - now > kMaxPacedUs) {
      throw BusCorrupt{"the time a net's wire is free again"};
    }
    arrival = start + (busy + kNanosPerMicro - 1) / kNanosPerMicro;
    forEachNetOnBus(bus, home, [&](int net) { bus.nets[net].busFreeUs = arrival; });
  }
  const auto* counted = &outgoing.counted();
  forEachNetOnBus(bus, home, [&](int netIndex) {
    NetState& net = bus.nets[netIndex];
    // Written in place, field by field: a record built aside and copied in whole would be
    // read back before its parts had reached memory, which stalls the copy.
    NetReaders readers{bus, netIndex};
    RingEntry& entry = ringHeadEntry(net.ring, readers);
    entry.frame = outgoing.head();
    outgoing.writeExtra(entry, net.ring.fdTails[net.ring.head % kRingFrames]);
    entry.frame.msgLost = 0;
    entry.frame.tstamp = static_cast<uint32_t>(arrival);
    entry.sender = call.id;
    entry.baud = slot.baud;
    entry.timeUs = arrival;
    testPoint(TestPoint::kFrameWritten);
    ringCommit(net.ring);
    testPoint(TestPoint::kFrameCommitted);
    Kit::addToLoad(net.load, *counted, busy);
    sampleFrame(net.levels);
    const uint32_t others = net.openHandles - (netIndex == home ? 1U : 0U);
    if (netIndex == home) {
      Kit::countSent(net.counters, *counted);
    }
    if (others > 0) {
      Kit::countArrived(net.counters, *counted);
    }
    if (net.openHandles > net.openAtRate[line.rate]) {
      // A controller at another rate sees a garbled frame and signals an error.
      ++net.counters.errorFrames;
    }
    addFilteredLoad(bus, netIndex, entry, *counted, busy);
    net.wakeWord.fetch_add(1, std::memory_order_release);
    call.wakes.add(netIndex);
  });
  return arrival;
}

// Waits until another handle at the sender's rate is on the bus.
int32_t awaitListener(HandleCall& call) {
  BusMemory& bus = call.bus;
  reapDeadHandles(bus, call.wakes);
  const uint64_t deadline = Kit::deadlineAfter(busNow(bus), call.slot.txTimeoutMs);
  while (handlesAtRate(bus, call.netIndex, call.slot.baud) <= 1) {
    const uint64_t now = busNow(bus);
    if (now >= deadline) {
      return CAN_TX_TIMEOUT;
    }
    if (const int32_t status = call.waitForChange(now, deadline); status != CAN_SUCCESS) {
      return status;
    }
  }
  return CAN_SUCCESS;
}

// The send path of both records. Frames::refusal(call, frames, wanted) says whether the batch
// can go out (CAN_SUCCESS) or what is wrong with it; Frames::outgoing(frame, call) makes one
// frame ready for putFrame.
template <typename Frames, typename Record>
int32_t transmit(BusMemory& bus, const void* handle, const Record* frames, int32_t* count,
                 Transmission kind) {
  if (const int32_t status = Kit::Arguments::frameRequest(frames, count); status != CAN_SUCCESS) {
    return status;
  }
  const int32_t wanted = *count;
  uint64_t pacedUntil = 0;  // with pacing: when the last frame has fully gone out
  const int32_t status = callOnHandle(bus, handle, [&](HandleCall& call) -> int32_t {
    HandleSlot& slot = call.slot;
    if (const int32_t refused = Frames::refusal(call, frames, wanted); refused != CAN_SUCCESS) {
      *count = 0;
      return refused;
    }
    if (kind == Transmission::Confirmed) {
      if (const int32_t waited = awaitListener(call); waited != CAN_SUCCESS) {
        *count = 0;
        return waited;
      }
    }
    int32_t sent = 0;
    uint64_t lastArrival = 0;
    // Reading the clock costs more than the rest of a frame's way onto the bus, so it is read
    // once, and again only after a wait: the frames of one call that go out back to back
    // arrive at the same time.
    uint64_t now = busNow(bus);
    SenderLine line = lineOf(call);
    auto rates = Frames::ratesOf(call);
    while (sent < wanted) {
      if (slot.txDelayUs > 0 && now < slot.nextTxUs) {
        const uint64_t nextTx = readOnce(slot.nextTxUs);
        // The delay is at most the kit's limit: a next transmit time further off is corrupt.
        if (nextTx - now > static_cast<uint64_t>(Kit::kMaxTxDelayUs)) {
          throw BusCorrupt{"a handle's next transmit time"};
        }
        if (const int32_t slept = call.sleepUntil(nextTx); slept != CAN_SUCCESS) {
          *count = sent;
          return slept;
        }
        now = busNow(bus);
        line = lineOf(call);
        rates = Frames::ratesOf(call);
      }
      lastArrival = putFrame(call, line, Frames::outgoing(frames[sent], line, rates), now);
      ++sent;
      slot.nextTxUs = now + static_cast<uint64_t>(slot.txDelayUs);
    }
    if (bus.header.pacing != 0 && sent > 0 && lastArrival > now) {
      // On this process's clock, like every sleep: the bus's epoch is no one's to trust.
      pacedUntil = Platform::monotonicMicros() + (lastArrival - now);
    }
    *count = sent;
    return CAN_SUCCESS;
  });
  // Without the bus, so that the frames' receivers can take them meanwhile.
  if (pacedUntil != 0) {
    Platform::sleepUntilMicros(pacedUntil);
  }
  return status;
}

struct ClassicFrames {
  struct NoRates {};
  static int32_t refusal(const HandleCall& call, const st_canmsg* frames, int32_t wanted) {
    const bool kLine = isKLineNet(call.netIndex);
    const bool all = std::all_of(frames, frames + wanted, [&](const st_canmsg& frame) {
      return Kit::sendable(frame, kLine);
    });
    return all ? CAN_SUCCESS : CAN_INVALID_PARAMETER;
  }
  static NoRates ratesOf(const HandleCall& /*call*/) { return {}; }
  static ClassicOutgoing outgoing(const st_canmsg& frame, const SenderLine& line, NoRates) {
    return {frame, line.kLine};
  }
};

struct FdFrames {
  static int32_t refusal(const HandleCall& call, const st_canmsgfd* frames, int32_t wanted) {
    if (isKLineNet(call.netIndex)) {
      return CAN_NOT_SUPPORTED;
    }
    const bool fdMode = call.slot.fdMode != 0;
    const bool all = std::all_of(frames, frames + wanted, [&](const st_canmsgfd& frame) {
      return Abi::fdRecordSendable(frame, fdMode) && Kit::sendable(Kit::classicView(frame), false);
    });
    return all ? CAN_SUCCESS : CAN_INVALID_PARAMETER;
  }
  static Kit::BitTime ratesOf(const HandleCall& call) {
    return Kit::bitTimeOf(dataBitRateOf(call.net()));
  }
  static FdOutgoing outgoing(const st_canmsgfd& frame, const SenderLine& /*line*/,
                             const Kit::BitTime& dataBitTime) {
    st_canmsg head = Kit::classicView(frame);
    head.len = frame.len;  // an FD reader takes the length from here, up to 64
    return {frame, head, dataBitTime};
  }
};

}  // namespace

int32_t transmitFrames(BusMemory& bus, const void* handle, const st_canmsg* frames, int32_t* count,
                       Transmission kind) {
  return transmit<ClassicFrames>(bus, handle, frames, count, kind);
}

int32_t transmitFdFrames(BusMemory& bus, const void* handle, const st_canmsgfd* frames,
                         int32_t* count, Transmission kind) {
  return transmit<FdFrames>(bus, handle, frames, count, kind);
}

namespace {

// A handle's net's ring, as the kit's receive loop reads it. Without pacing a frame is due as
// soon as it is on the ring, so the clock, which costs more than taking a frame, is read only
// to wait: the time-out then starts after the first look at the ring, a matter of nanoseconds.
// With pacing a frame is due once it has fully arrived, so every look reads the clock.
template <typename Record>
class RingSource {
 public:
  RingSource(HandleCall& call, Record* frames, int32_t wanted)
      : call_(call), frames_(frames), wanted_(wanted), paced_(call.bus.header.pacing != 0) {}

  int32_t take() {
    HandleSlot& slot = call_.slot;
    now_ = paced_ ? busNow(call_.bus) : 0;
    // Anew after every wait: the handle's rate or filters may have changed meanwhile.
    const RingReader reader{call_.id, slot.echo != 0, slot.baud, slot.filters, slot.fdMode != 0};
    const RingRead read = ringRead(call_.net().ring, slot.cursor, reader,
                                   paced_ ? now_ : kAllArrived, frames_, wanted_);
    nextArrival_ = read.nextArrival;
    delivered_ = read.delivered;
    if (delivered_ > 0) {
      slot.lastRxUs = read.lastArrival;
    }
    return delivered_;
  }
  int32_t delivered() const { return delivered_; }
  uint64_t now() const { return paced_ ? now_ : busNow(call_.bus); }
  static int32_t mayWait() { return CAN_SUCCESS; }
  // A frame on the ring that has not fully arrived yet ends the wait when it has.
  int32_t wait(uint64_t now, uint64_t deadline) {
    return call_.waitForChange(now, std::min(deadline, nextArrival_));
  }

 private:
  HandleCall& call_;
  Record* frames_;
  int32_t wanted_;
  bool paced_;
  uint64_t now_ = 0;
  uint64_t nextArrival_ = kAllArrived;
  int32_t delivered_ = 0;
};

// The receive path of both records; an FD reader takes FD frames in FD mode, a classic one is
// refused in FD mode, for its records cannot hold what the handle would be given.
template <typename Record>
int32_t receive(BusMemory& bus, const void* handle, Record* frames, int32_t* count, bool mayWait) {
  constexpr bool kFdReader = std::is_same_v<Record, st_canmsgfd>;
  if (const int32_t status = Kit::Arguments::frameRequest(frames, count); status != CAN_SUCCESS) {
    return status;
  }
  const int32_t wanted = *count;
  *count = 0;
  return callOnHandle(bus, handle, [&](HandleCall& call) -> int32_t {
    HandleSlot& slot = call.slot;
    if constexpr (kFdReader) {
      if (isKLineNet(call.netIndex)) {
        return CAN_NOT_SUPPORTED;
      }
    } else if (slot.fdMode != 0) {
      return CAN_INVALID_PARAMETER;
    }
    if (wanted == 0) {
      return CAN_SUCCESS;
    }
    RingSource<Record> source(call, frames, wanted);
    const int32_t status = Kit::receiveLoop(source, slot.reads, mayWait, slot.rxTimeoutMs);
    if (status == CAN_SUCCESS) {
      *count = source.delivered();
    }
    return status;
  });
}

}  // namespace

int32_t receiveFrames(BusMemory& bus, const void* handle, st_canmsg* frames, int32_t* count,
                      bool mayWait) {
  return receive(bus, handle, frames, count, mayWait);
}

int32_t receiveFdFrames(BusMemory& bus, const void* handle, st_canmsgfd* frames, int32_t* count,
                        bool mayWait) {
  return receive(bus, handle, frames, count, mayWait);
}

int32_t breakReception(BusMemory& bus, const void* handle) {
  return callOnHandle(bus, handle, [](HandleCall& call) {
    Kit::breakReads(call.slot.reads);
    call.net().wakeWord.fetch_add(1, std::memory_order_release);
    call.wakes.add(call.netIndex);
    return CAN_SUCCESS;
  });
}

int32_t clearReception(BusMemory& bus, const void* handle) {
  return callOnHandle(bus, handle, [](HandleCall& call) {
    skipToHead(call.net().ring, call.slot.cursor);
    return CAN_SUCCESS;
  });
}

}  // namespace Vel::Sim
