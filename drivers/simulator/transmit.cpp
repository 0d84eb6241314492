#include "transmit.h"

#include <algorithm>

#include "bus_lock.h"
#include "frame_request.h"
#include "handles.h"
#include "kit/frame_bits.h"
#include "kit/status.h"
#include "net_ops.h"
#include "platform/platform.h"
#include "wake_list.h"

namespace Vel::Sim {

namespace {

constexpr uint64_t kMicrosPerMilli = 1'000;
constexpr uint64_t kNanosPerMicro = 1'000;

uint64_t deadlineAfter(const BusMemory& bus, int32_t timeoutMs) {
  return timeoutMs < 0 ? Platform::kWaitForever
                       : busNow(bus) + static_cast<uint64_t>(timeoutMs) * kMicrosPerMilli;
}

// Handles that measure a filtered bus load see the frames their filters let through.
void addFilteredLoad(BusMemory& bus, int netIndex, const RingEntry& entry, const st_canmsg& counted,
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

// What every frame of one call needs to know about the sender's line, worked out once per
// call and again after each wait, when the rate may have changed.
struct SenderLine {
  bool kLine;
  int rate;  // index of the sender's baud code
  Kit::BitTime bitTime;
};

SenderLine lineOf(const HandleSlot& slot) {
  return {isKLineNet(slot.netIndex), Abi::baudrateIndex(slot.baud),
          Kit::bitTimeOf(bitRateOf(slot.baud))};
}

// Appends one frame to the ring of every net on the sender's bus and does the bookkeeping.
// Returns the bus time at which the frame has fully arrived.
uint64_t putFrame(BusMemory& bus, HandleSlot& slot, SlotId self, const SenderLine& line,
                  const st_canmsg& frame, uint64_t now, WakeList& wakes) {
  const int home = slot.netIndex;
  const uint64_t busy = Kit::busyNanosOf(Kit::wireBits(frame, line.kLine), line.bitTime);
  uint64_t arrival = now;
  if (bus.header.pacing != 0) {
    const uint64_t start = std::max(arrival, bus.nets[home].busFreeUs);
    arrival = start + (busy + kNanosPerMicro - 1) / kNanosPerMicro;
    forEachNetOnBus(bus, home, [&](int net) { bus.nets[net].busFreeUs = arrival; });
  }
  // K-Line frames carry a flag byte where CAN frames carry the remote flag; on the wire they
  // are data like any other.
  st_canmsg kLineCounted;
  const st_canmsg* counted = &frame;
  if (line.kLine) {
    kLineCounted = frame;
    kLineCounted.remote = 0;
    counted = &kLineCounted;
  }
  forEachNetOnBus(bus, home, [&](int netIndex) {
    NetState& net = bus.nets[netIndex];
    // Written in place, field by field: a record built aside and copied in whole would be
    // read back before its parts had reached memory, which stalls the copy.
    RingEntry& entry = ringHeadEntry(net.ring);
    entry.frame = frame;
    entry.frame.msgLost = 0;
    entry.frame.tstamp = static_cast<uint32_t>(arrival);
    entry.sender = self;
    entry.baud = slot.baud;
    entry.timeUs = arrival;
    ringCommit(net.ring);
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
    wakes.add(netIndex);
  });
  if (slot.echo == 0) {
    ++slot.cursor.ownUnread;
  }
  return arrival;
}

// Waits, giving up the lock, until another handle at the sender's rate is on the bus.
int32_t awaitListener(BusMemory& bus, BusLock& lock, const void* handle, HandleSlot*& slot,
                      SlotId& self, WakeList& wakes) {
  reapDeadHandles(bus, wakes);
  const uint64_t deadline = deadlineAfter(bus, slot->txTimeoutMs);
  while (handlesAtRate(bus, slot->netIndex, slot->baud) <= 1) {
    const uint64_t now = busNow(bus);
    if (now >= deadline) {
      return CAN_TX_TIMEOUT;
    }
    NetState& net = bus.nets[slot->netIndex];
    const uint32_t seen = net.wakeWord.load(std::memory_order_acquire);
    net.waiters.fetch_add(1, std::memory_order_acq_rel);
    lock.unlock();
    wakes.wake(bus);
    wakes = WakeList{};
    Platform::waitWhileEqual(
        net.wakeWord, seen,
        deadline == Platform::kWaitForever ? Platform::kWaitForever : deadline - now);
    net.waiters.fetch_sub(1, std::memory_order_acq_rel);
    if (lock.relock() != CAN_SUCCESS) {
      return lock.status();
    }
    slot = findHandle(bus, handle, self);
    if (slot == nullptr) {
      return CAN_INVALID_HANDLE;
    }
  }
  return CAN_SUCCESS;
}

}  // namespace

int32_t transmitFrames(BusMemory& bus, const void* handle, const st_canmsg* frames, int32_t* count,
                       Transmission kind) {
  if (!validFrameRequest(frames, count)) {
    return CAN_INVALID_PARAMETER;
  }
  const int32_t wanted = *count;
  WakeList wakes;
  BusLock lock(bus);
  if (lock.status() != CAN_SUCCESS) {
    return lock.status();
  }
  SlotId self{};
  HandleSlot* slot = findHandle(bus, handle, self);
  if (slot == nullptr) {
    return CAN_INVALID_HANDLE;
  }
  const bool kLine = isKLineNet(slot->netIndex);
  if (!std::all_of(frames, frames + wanted,
                   [&](const st_canmsg& frame) { return Kit::sendable(frame, kLine); })) {
    *count = 0;
    return CAN_INVALID_PARAMETER;
  }
  if (kind == Transmission::Confirmed) {
    const int32_t status = awaitListener(bus, lock, handle, slot, self, wakes);
    if (status != CAN_SUCCESS) {
      *count = 0;
      return status;
    }
  }
  int32_t sent = 0;
  uint64_t lastArrival = 0;
  // Reading the clock costs more than the rest of a frame's way onto the bus, so it is read
  // once, and again only after a wait: the frames of one call that go out back to back arrive
  // at the same time.
  uint64_t now = busNow(bus);
  SenderLine line = lineOf(*slot);
  while (sent < wanted) {
    if (slot->txDelayUs > 0 && now < slot->nextTxUs) {
      const uint64_t wakeAt = bus.header.epochUs + slot->nextTxUs;
      lock.unlock();
      wakes.wake(bus);
      wakes = WakeList{};
      Platform::sleepUntilMicros(wakeAt);
      slot = lock.relock() == CAN_SUCCESS ? findHandle(bus, handle, self) : nullptr;
      if (slot == nullptr) {
        *count = sent;
        return lock.status() != CAN_SUCCESS ? lock.status() : CAN_INVALID_HANDLE;
      }
      now = busNow(bus);
      line = lineOf(*slot);
    }
    lastArrival = putFrame(bus, *slot, self, line, frames[sent], now, wakes);
    ++sent;
    slot->nextTxUs = now + static_cast<uint64_t>(slot->txDelayUs);
  }
  const bool paced = bus.header.pacing != 0;
  lock.unlock();
  wakes.wake(bus);
  if (paced && sent > 0) {
    Platform::sleepUntilMicros(bus.header.epochUs + lastArrival);
  }
  *count = sent;
  return CAN_SUCCESS;
}

}  // namespace Vel::Sim
