#pragma once

#include <cstdint>

#include "handles/handles.h"
#include "kit/handle_value.h"
#include "kit/status.h"
#include "nets/nets.h"
#include "segment/bus_layout.h"
#include "segment/corrupt.h"
#include "segment/segment.h"

// How a call gets at the bus: attach it, lock it, find the handle, do the work, and wake whom
// the work concerns once the lock is given up. A call that has to wait gives the bus up while
// it waits and finds its handle again afterwards. A call that meets a corrupt value on the bus
// (segment/corrupt.h) ends there with kBusCorrupt.
namespace Vel::Sim {

// A handle value names a slot and its generation (kit/handle_value.h); a handle belongs to the
// process that opened it.
inline void* encodeHandle(SlotId id) { return Kit::handleValue(id); }
// An empty id for a value that cannot be a handle.
inline SlotId decodeHandle(const void* handle) { return Kit::handleIdOf(handle, kMaxHandles); }

// An open handle of this process as a call finds it: its slot, the slot's identity, and the
// net it is open on, checked once.
struct FoundHandle {
  HandleSlot* slot;
  SlotId id;
  int netIndex;
};

// The open handle of this process that the value names, or a null slot. The caller holds the
// bus lock. A slot whose net or filter counts no simulator writes is BusCorrupt.
FoundHandle findHandle(BusMemory& bus, const void* handle);

struct BusCall {
  BusMemory& bus;
  WakeList& wakes;
};

// A call on an open handle of this process, with the bus held.
struct HandleCall {
  BusMemory& bus;
  BusLock& lock;
  WakeList& wakes;
  const void* handle;
  HandleSlot& slot;
  SlotId id;
  int netIndex;  // the slot's net, checked when the handle was found

  NetState& net() const { return bus.nets[netIndex]; }
  int device() const { return deviceOfNet(netIndex); }

  // Gives the bus up until something changes that the waiters of the handle's net wait for,
  // or until the bus time `until` (Platform::kWaitForever: no limit); `now` is the bus time.
  // Then takes the bus again: CAN_INVALID_HANDLE if the handle was closed meanwhile, or the
  // status of a lock that could not be taken again.
  int32_t waitForChange(uint64_t now, uint64_t until);
  // The same, sleeping until the bus time `until` whatever happens.
  int32_t sleepUntil(uint64_t until);
};

// Runs work(BusCall&) with the bus held.
template <typename Work>
int32_t callOnBus(BusMemory& bus, Work&& work) {
  WakeList wakes;
  int32_t status = CAN_SUCCESS;
  {
    BusLock lock(bus, repairAfterOwnerDeath);
    if (lock.status() != CAN_SUCCESS) {
      return lock.status();
    }
    try {
      BusCall call{bus, wakes};
      status = work(call);
    } catch (const BusCorrupt& found) {
      status = answerCorrupt(bus, found);
    }
  }
  wakes.wake(bus);
  return status;
}

// Runs work(HandleCall&) with the bus held, on an open handle of this process; any other value
// is CAN_INVALID_HANDLE.
template <typename Work>
int32_t callOnHandle(BusMemory& bus, const void* handle, Work&& work) {
  WakeList wakes;
  int32_t status = CAN_SUCCESS;
  {
    BusLock lock(bus, repairAfterOwnerDeath);
    if (lock.status() != CAN_SUCCESS) {
      return lock.status();
    }
    try {
      const FoundHandle found = findHandle(bus, handle);
      if (found.slot == nullptr) {
        return CAN_INVALID_HANDLE;
      }
      HandleCall call{bus, lock, wakes, handle, *found.slot, found.id, found.netIndex};
      status = work(call);
    } catch (const BusCorrupt& found) {
      status = answerCorrupt(bus, found);
    }
  }
  wakes.wake(bus);
  return status;
}

// The bus of this process for the calls that take the lock themselves.
template <typename Work>
int32_t withAttachedBus(Work&& work) {
  BusMemory* bus = nullptr;
  if (const int32_t status = processBus(bus); status != CAN_SUCCESS) {
    return status;
  }
  return work(*bus);
}

// callOnBus on the bus of this process.
template <typename Work>
int32_t withBus(Work&& work) {
  return withAttachedBus([&](BusMemory& bus) { return callOnBus(bus, work); });
}

// callOnHandle on the bus of this process; a value that cannot be a handle is refused before
// the bus is touched.
template <typename Work>
int32_t withHandle(const void* handle, Work&& work) {
  if (decodeHandle(handle).empty()) {
    return CAN_INVALID_HANDLE;
  }
  return withAttachedBus([&](BusMemory& bus) { return callOnHandle(bus, handle, work); });
}

}  // namespace Vel::Sim
