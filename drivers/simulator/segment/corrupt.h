#pragma once

#include <cstdint>

#include "kit/status.h"
#include "parts/checked_read.h"
#include "segment/bus_layout.h"

// What the simulator does with a value read from the bus that no simulator writes
// (parts/checked_read.h): the call helpers (handles/handle_call.h) catch BusCorrupt, the call
// answers kBusCorrupt, the user is told once per process how to start afresh, and the next
// locker repairs what it can.
namespace Vel::Sim {

inline constexpr int32_t kBusCorrupt = CAN_DRIVER_ERROR;

// The index of the net a handle is open on.
inline int netOfSlot(const HandleSlot& slot) {
  return indexOrCorrupt(slot.netIndex, kNetCount, "a handle's net");
}

// What a call that met a corrupt value answers; the caller holds the bus lock. Has the next
// locker repair the bus and tells the user, once per process, how to start afresh.
int32_t answerCorrupt(BusMemory& bus, const BusCorrupt& found);

// Tells the user, once per process, that a live process keeps the bus's lock, and how to start
// afresh should it be none that a user stopped.
void reportLockHeld();

}  // namespace Vel::Sim
