#pragma once

#include <cstdint>

#include "bus_layout.h"
#include "bus_lock.h"
#include "handles.h"
#include "kit/status.h"
#include "net_ops.h"
#include "process_bus.h"
#include "wake_list.h"

// The frame of most exports: attach the bus, lock it, find the handle, do the work, and wake
// whom the work concerns once the lock is given up.
namespace Vel::Sim {

struct BusCall {
  BusMemory& bus;
  WakeList& wakes;
};

struct HandleCall {
  BusMemory& bus;
  HandleSlot& slot;
  SlotId id;
  WakeList& wakes;
  NetState& net() const { return bus.nets[slot.netIndex]; }
  int device() const { return deviceOfNet(slot.netIndex); }
};

template <typename Work>
int32_t withBus(Work&& work) {
  BusMemory* bus = nullptr;
  if (const int32_t status = processBus(bus); status != CAN_SUCCESS) {
    return status;
  }
  WakeList wakes;
  int32_t status = CAN_SUCCESS;
  {
    BusLock lock(*bus);
    if (lock.status() != CAN_SUCCESS) {
      return lock.status();
    }
    BusCall call{*bus, wakes};
    status = work(call);
  }
  wakes.wake(*bus);
  return status;
}

template <typename Work>
int32_t withHandle(const void* handle, Work&& work) {
  if (decodeHandle(handle).empty()) {
    return CAN_INVALID_HANDLE;
  }
  return withBus([&](BusCall& busCall) -> int32_t {
    SlotId id{};
    HandleSlot* slot = findHandle(busCall.bus, handle, id);
    if (slot == nullptr) {
      return CAN_INVALID_HANDLE;
    }
    HandleCall call{busCall.bus, *slot, id, busCall.wakes};
    return work(call);
  });
}

// The bus for the exports that manage their own locking.
template <typename Work>
int32_t withAttachedBus(Work&& work) {
  BusMemory* bus = nullptr;
  if (const int32_t status = processBus(bus); status != CAN_SUCCESS) {
    return status;
  }
  return work(*bus);
}

}  // namespace Vel::Sim
