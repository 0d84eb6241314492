#include "receive.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "bus_lock.h"
#include "frame_request.h"
#include "handles.h"
#include "kit/status.h"
#include "platform/platform.h"
#include "wake_list.h"

namespace Vel::Sim {

namespace {

constexpr uint64_t kMicrosPerMilli = 1'000;

bool receives(const HandleSlot& slot, SlotId self, const RingEntry& entry) {
  if (slot.echo == 0 && entry.sender == self) {
    return false;
  }
  return entry.baud == slot.baud && Kit::passesFilters(slot.filters, entry.frame);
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

// Takes what the handle receives from its ring, up to `wanted`. A frame that is still on its
// way (pacing) stops the scan and sets nextArrival.
int32_t collect(BusMemory& bus, HandleSlot& slot, SlotId self, st_canmsg* out, int32_t wanted,
                uint64_t now, uint64_t& nextArrival) {
  Ring& ring = bus.nets[slot.netIndex].ring;
  const bool echo = slot.echo != 0;
  const bool paced = bus.header.pacing != 0;
  catchUp(ring, slot.cursor, self, echo);
  int32_t delivered = 0;
  while (delivered < wanted) {
    const RingEntry* entry = peek(ring, slot.cursor);
    if (entry == nullptr) {
      break;
    }
    if (paced && entry->timeUs > now) {
      nextArrival = entry->timeUs;
      break;
    }
    advance(slot.cursor, *entry, self, echo);
    if (!receives(slot, self, *entry)) {
      continue;
    }
    deliver(out[delivered], entry->frame, takeLost(slot.cursor));
    slot.lastRxUs = entry->timeUs;
    ++delivered;
  }
  return delivered;
}

// Runs `change` on the handle's slot with the bus held, or returns why it could not. For the
// calls that only touch the slot; the waiting ones keep the lock to give it up and take it again.
template <typename Change>
int32_t changeSlot(BusMemory& bus, const void* handle, Change change) {
  BusLock lock(bus);
  if (lock.status() != CAN_SUCCESS) {
    return lock.status();
  }
  SlotId self{};
  HandleSlot* slot = findHandle(bus, handle, self);
  if (slot == nullptr) {
    return CAN_INVALID_HANDLE;
  }
  change(*slot);
  return CAN_SUCCESS;
}

}  // namespace

int32_t receiveFrames(BusMemory& bus, const void* handle, st_canmsg* frames, int32_t* count,
                      bool mayWait) {
  if (!validFrameRequest(frames, count)) {
    return CAN_INVALID_PARAMETER;
  }
  const int32_t wanted = *count;
  *count = 0;
  BusLock lock(bus);
  if (lock.status() != CAN_SUCCESS) {
    return lock.status();
  }
  SlotId self{};
  HandleSlot* slot = findHandle(bus, handle, self);
  if (slot == nullptr) {
    return CAN_INVALID_HANDLE;
  }
  if (wanted == 0) {
    return CAN_SUCCESS;
  }
  bool mayStillWait = mayWait;
  if (mayWait && slot->breakPending != 0) {
    slot->breakPending = 0;
    mayStillWait = false;
  }
  const uint32_t breakSeen = slot->breakSeq;
  // Without pacing a frame is due as soon as it is on the ring, so the clock, which costs more
  // than taking a frame, is read only to wait. The time-out then starts after the first look
  // at the ring, a matter of nanoseconds.
  const bool paced = bus.header.pacing != 0;
  uint64_t deadline = 0;
  bool deadlineSet = false;
  for (;;) {
    uint64_t now = paced ? busNow(bus) : 0;
    uint64_t nextArrival = Platform::kWaitForever;
    const int32_t delivered = collect(bus, *slot, self, frames, wanted, now, nextArrival);
    if (delivered > 0) {
      *count = delivered;
      return CAN_SUCCESS;
    }
    if (!mayStillWait) {
      return CAN_RX_TIMEOUT;
    }
    if (!paced) {
      now = busNow(bus);
    }
    if (!deadlineSet) {
      deadline = slot->rxTimeoutMs < 0
                     ? Platform::kWaitForever
                     : now + static_cast<uint64_t>(slot->rxTimeoutMs) * kMicrosPerMilli;
      deadlineSet = true;
    }
    if (now >= deadline) {
      return CAN_RX_TIMEOUT;
    }
    const uint64_t until = std::min(deadline, nextArrival);
    NetState& net = bus.nets[slot->netIndex];
    const uint32_t seen = net.wakeWord.load(std::memory_order_acquire);
    net.waiters.fetch_add(1, std::memory_order_acq_rel);
    ++slot->activeWaiters;
    lock.unlock();
    Platform::waitWhileEqual(
        net.wakeWord, seen, until == Platform::kWaitForever ? Platform::kWaitForever : until - now);
    net.waiters.fetch_sub(1, std::memory_order_acq_rel);
    if (lock.relock() != CAN_SUCCESS) {
      return lock.status();
    }
    slot = findHandle(bus, handle, self);
    if (slot == nullptr) {
      return CAN_INVALID_HANDLE;
    }
    --slot->activeWaiters;
    if (slot->breakSeq != breakSeen) {
      return CAN_RX_TIMEOUT;
    }
  }
}

int32_t breakReception(BusMemory& bus, const void* handle) {
  WakeList wakes;
  const int32_t status = changeSlot(bus, handle, [&](HandleSlot& slot) {
    if (slot.activeWaiters > 0) {
      ++slot.breakSeq;
    } else {
      slot.breakPending = 1;
    }
    bus.nets[slot.netIndex].wakeWord.fetch_add(1, std::memory_order_release);
    wakes.add(slot.netIndex);
  });
  // Woken once the bus is given up, so the woken do not meet it held.
  if (status == CAN_SUCCESS) {
    wakes.wake(bus);
  }
  return status;
}

int32_t clearReception(BusMemory& bus, const void* handle) {
  return changeSlot(bus, handle, [&](HandleSlot& slot) {
    slot.cursor = cursorAtHead(bus.nets[slot.netIndex].ring);
  });
}

}  // namespace Vel::Sim
