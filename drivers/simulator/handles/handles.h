#pragma once

#include <cstdint>

#include "segment/bus_layout.h"
#include "segment/segment.h"

// Handle slots in the shared memory: opening, closing, and reclaiming the slots of processes
// that died. The caller holds the bus lock.
namespace Vel::Sim {

struct OpenRequest {
  int netIndex;
  int32_t echo;
  int32_t txTimeoutMs;
  int32_t rxTimeoutMs;
};

int32_t openHandle(BusMemory& bus, const OpenRequest& request, SlotId& opened, WakeList& wakes);
void closeHandle(BusMemory& bus, int slotIndex, WakeList& wakes);
// The handles of the process with that token (Platform::processToken).
void closeHandlesOfProcess(BusMemory& bus, uint64_t owner, WakeList& wakes);
// Closes the handles whose process has ended: those whose mark no process holds.
void reapDeadHandles(BusMemory& bus, WakeList& wakes);

// After a process died holding the bus lock, or a call met a corrupt value: free the slots
// that name no net, rebuild every tally, ownership and EEPROM access from the open slots and
// the buses of joined nets from the nets' sets, and reclaim the slots of dead processes.
void repairAfterOwnerDeath(BusMemory& bus);

}  // namespace Vel::Sim
