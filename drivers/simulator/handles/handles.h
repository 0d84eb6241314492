#pragma once

#include <cstdint>

#include "segment/bus_layout.h"
#include "segment/segment.h"

// Handle slots in the shared memory. A handle value names a slot and the slot's generation,
// so a closed handle stays invalid after its slot has been reused, and it belongs to the
// process that opened it. Slots of processes that died are reclaimed. The caller holds the
// bus lock.
namespace Vel::Sim {

struct OpenRequest {
  int netIndex;
  int32_t echo;
  int32_t txTimeoutMs;
  int32_t rxTimeoutMs;
};

void* encodeHandle(SlotId id);
// An empty id for a value that cannot be a handle.
SlotId decodeHandle(const void* handle);

// The slot of an open handle of this process, or null.
HandleSlot* findHandle(BusMemory& bus, const void* handle, SlotId& id);

int32_t openHandle(BusMemory& bus, const OpenRequest& request, SlotId& opened, WakeList& wakes);
void closeHandle(BusMemory& bus, int slotIndex, WakeList& wakes);
void closeHandlesOfProcess(BusMemory& bus, int32_t pid, WakeList& wakes);
void reapDeadHandles(BusMemory& bus, WakeList& wakes);

// After a process died holding the bus lock: rebuild every tally from the slots and reclaim
// the slots of dead processes.
void repairAfterOwnerDeath(BusMemory& bus);

}  // namespace Vel::Sim
