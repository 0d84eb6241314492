#include "handles/handles.h"

#include <atomic>
#include <cstring>

#include "kit/handle_value.h"
#include "kit/status.h"
#include "nets/nets.h"
#include "platform/platform.h"
#include "segment/corrupt.h"
#include "segment/test_points.h"

namespace Vel::Sim {

namespace {

using Platform::ProcessHold;

// A free slot that this process has marked, ready to take the opening; -1 when there is none,
// with the status in `status`.
int markFreeSlot(const BusMemory& bus, int32_t& status) {
  ProcessHold* hold = holdOf(bus);
  for (int i = 0; hold != nullptr && i < kMaxHandles; ++i) {
    if (bus.slots[i].state != kSlotFree) {
      continue;
    }
    const ProcessHold::Take taken = hold->take(static_cast<uint32_t>(i));
    if (taken == ProcessHold::Take::kTaken) {
      return i;
    }
    if (taken == ProcessHold::Take::kFailed) {
      hold = nullptr;
    }
    // Held elsewhere: a live process still marks the slot, which is then not free to take.
  }
  // Without a hold of its own on the bus (a forked child that the system refused an opening of
  // its own) the process could not show that it lives, so it opens nothing.
  status = hold == nullptr ? CAN_NO_SHARED_MEMORY : CAN_TOO_MANY_HANDLES;
  return -1;
}

}  // namespace

int32_t openHandle(BusMemory& bus, const OpenRequest& request, SlotId& opened, WakeList& wakes) {
  reapDeadHandles(bus, wakes);
  int32_t status = CAN_SUCCESS;
  // The mark first: should this process die before the slot is open, the mark ends with it.
  const int index = markFreeSlot(bus, status);
  if (index < 0) {
    return status;
  }
  HandleSlot& slot = bus.slots[index];
  NetState& net = bus.nets[request.netIndex];
  const uint16_t generation = Kit::nextGeneration(slot.generation);
  std::memset(&slot, 0, sizeof slot);
  slot.generation = generation;
  slot.owner = Platform::processToken();
  slot.netIndex = request.netIndex;
  slot.openOrder = ++bus.header.openOrderCounter;
  slot.echo = request.echo;
  slot.baud = net.baud;
  slot.rxTimeoutMs = request.rxTimeoutMs;
  slot.txTimeoutMs = request.txTimeoutMs;
  slot.cursor = cursorAtHead(net.ring);
  const uint64_t now = busNow(bus);
  slot.lastRxUs = now;
  Kit::startWindow(slot.loadWindow, net.load, now);
  Kit::startWindow(slot.filteredWindow, slot.filteredTotals, now);
  Kit::resetFilters(slot.filters);
  testPoint(TestPoint::kHandleOpening);
  // Last: only a fully set up slot counts as open, should this process die right here.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.state = kSlotOpen;

  opened = slotId(bus, index);
  tallyHandle(net, slot.baud, +1);
  if (net.owner.empty()) {
    net.owner = opened;
  }
  notifyBus(bus, request.netIndex, wakes);
  return CAN_SUCCESS;
}

void closeHandle(BusMemory& bus, int slotIndex, WakeList& wakes) {
  HandleSlot& slot = bus.slots[slotIndex];
  const SlotId id = slotId(bus, slotIndex);
  const int netIndex = netOfSlot(slot);
  NetState& net = bus.nets[netIndex];
  slot.state = kSlotFree;
  slot.reads.waiting = 0;
  testPoint(TestPoint::kHandleClosing);
  // A dead owner's mark ended with it; a live one's ends here, after the slot is free.
  if (slot.owner == Platform::processToken()) {
    if (ProcessHold* hold = holdOf(bus); hold != nullptr) {
      hold->release(static_cast<uint32_t>(slotIndex));
    }
  }
  tallyHandle(net, slot.baud, -1);
  if (slot.filteredLoadMode != e_FILTERED_BUSLOAD_OFF) {
    --net.filteredLoadHandles;
  }
  releaseEepromAccess(bus.devices[deviceOfNet(netIndex)].eeprom, id);
  if (net.owner == id) {
    passOwnership(bus, netIndex);
  }
  // Wakes this handle's waiting reads, which then find it closed.
  notifyBus(bus, netIndex, wakes);
}

void closeHandlesOfProcess(BusMemory& bus, uint64_t owner, WakeList& wakes) {
  for (int i = 0; i < kMaxHandles; ++i) {
    if (bus.slots[i].state == kSlotOpen && bus.slots[i].owner == owner) {
      closeHandle(bus, i, wakes);
    }
  }
}

void reapDeadHandles(BusMemory& bus, WakeList& wakes) {
  const uint64_t self = Platform::processToken();
  const ProcessHold* hold = holdOf(bus);
  if (hold == nullptr) {
    return;  // this process cannot tell; what may live stays
  }
  for (int i = 0; i < kMaxHandles; ++i) {
    const HandleSlot& slot = bus.slots[i];
    if (slot.state == kSlotOpen && slot.owner != self &&
        !hold->heldElsewhere(static_cast<uint32_t>(i))) {
      closeHandle(bus, i, wakes);
    }
  }
}

namespace {

// A slot that names no net cannot be counted or owned, nor anyone's handle: it is freed, and
// its mark given up if it is this process's; another process's mark ends with that process.
void freeSlotsWithoutNet(BusMemory& bus) {
  ProcessHold* hold = holdOf(bus);
  for (int i = 0; i < kMaxHandles; ++i) {
    HandleSlot& slot = bus.slots[i];
    const int32_t net = readOnce(slot.netIndex);
    if (slot.state != kSlotFree && (slot.state != kSlotOpen || net < 0 || net >= kNetCount)) {
      slot.state = kSlotFree;
      if (slot.owner == Platform::processToken() && hold != nullptr) {
        hold->release(static_cast<uint32_t>(i));
      }
    }
  }
}

bool isOpen(const BusMemory& bus, SlotId id) {
  if (id.empty() || id.slotPlusOne > kMaxHandles) {
    return false;
  }
  const HandleSlot& slot = bus.slots[id.slotPlusOne - 1];
  return slot.state == kSlotOpen && slot.generation == id.generation;
}

}  // namespace

void repairAfterOwnerDeath(BusMemory& bus) {
  freeSlotsWithoutNet(bus);
  for (NetState& net : bus.nets) {
    net.openHandles = 0;
    std::memset(net.openAtRate, 0, sizeof net.openAtRate);
    net.filteredLoadHandles = 0;
  }
  for (HandleSlot& slot : bus.slots) {
    if (slot.state == kSlotOpen) {
      NetState& net = bus.nets[netOfSlot(slot)];
      tallyHandle(net, slot.baud, +1);
      net.filteredLoadHandles += slot.filteredLoadMode != e_FILTERED_BUSLOAD_OFF ? 1U : 0U;
      Kit::repairFilterCounts(slot.filters);
    }
  }
  testPoint(TestPoint::kRepairing);
  for (int i = 0; i < kNetCount; ++i) {
    if (!isOpen(bus, bus.nets[i].owner)) {
      passOwnership(bus, i);
    }
  }
  for (DeviceState& device : bus.devices) {
    if (!isOpen(bus, device.eeprom.holder) || readOnce(device.eeprom.area) >= kEepromAreas) {
      device.eeprom.holder = {};
    }
  }
  repairBuses(bus);
  // Reclaiming only takes handles away; no waiter is waiting for fewer handles.
  WakeList unused;
  reapDeadHandles(bus, unused);
}

}  // namespace Vel::Sim
