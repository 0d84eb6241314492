#include "handles/handle_call.h"

#include "platform/platform.h"

namespace Vel::Sim {

namespace {

// Gives the bus up for `away`, waking first whom the call has concerned so far, and takes it
// again.
template <typename Away>
int32_t awayFromTheBus(HandleCall& call, Away away) {
  call.lock.unlock();
  call.wakes.wake(call.bus);
  call.wakes = WakeList{};
  away();
  if (call.lock.relock() != CAN_SUCCESS) {
    return call.lock.status();
  }
  // The slot is found anew: while the bus was given up, the handle may have been closed, or its
  // slot overwritten.
  const FoundHandle again = findHandle(call.bus, call.handle);
  if (again.slot == nullptr) {
    return CAN_INVALID_HANDLE;
  }
  call.netIndex = again.netIndex;
  return CAN_SUCCESS;
}

}  // namespace

FoundHandle findHandle(BusMemory& bus, const void* handle) {
  const SlotId id = decodeHandle(handle);
  if (id.empty()) {
    return {nullptr, id, -1};
  }
  HandleSlot& slot = bus.slots[id.slotIndex()];
  if (slot.state != kSlotOpen || slot.generation != id.generation ||
      slot.owner != Platform::processToken()) {
    return {nullptr, id, -1};
  }
  // A slot on no net, or with filter counts beyond their limits, is corruption, not a handle.
  const int netIndex = netOfSlot(slot);
  if (!Kit::filterCountsValid(slot.filters)) {
    throw BusCorrupt{"a handle's filter counts"};
  }
  return {&slot, id, netIndex};
}

int32_t HandleCall::waitForChange(uint64_t now, uint64_t until) {
  NetState& watched = net();
  const uint32_t seen = watched.wakeWord.load(std::memory_order_acquire);
  watched.waiters.fetch_add(1, std::memory_order_acq_rel);
  return awayFromTheBus(*this, [&] {
    Platform::waitWhileEqual(
        watched.wakeWord, seen,
        until == Platform::kWaitForever ? Platform::kWaitForever : until - now);
    watched.waiters.fetch_sub(1, std::memory_order_acq_rel);
  });
}

int32_t HandleCall::sleepUntil(uint64_t until) {
  // On this process's clock: an epoch that another process overwrote cannot stretch the sleep.
  const uint64_t now = busNow(bus);
  const uint64_t wakeAt = Platform::monotonicMicros() + (until > now ? until - now : 0);
  return awayFromTheBus(*this, [wakeAt] { Platform::sleepUntilMicros(wakeAt); });
}

}  // namespace Vel::Sim
