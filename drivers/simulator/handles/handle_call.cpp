#include "handles/handle_call.h"

#include "platform/platform.h"

namespace Vel::Sim {

namespace {

constexpr unsigned kGenerationShift = 16;
constexpr uintptr_t kFieldMask = 0xFFFF;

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
  SlotId again{};
  return findHandle(call.bus, call.handle, again) != nullptr ? CAN_SUCCESS : CAN_INVALID_HANDLE;
}

}  // namespace

void* encodeHandle(SlotId id) {
  const uintptr_t value = uintptr_t{id.generation} << kGenerationShift | id.slotPlusOne;
  return reinterpret_cast<void*>(value);
}

SlotId decodeHandle(const void* handle) {
  const auto value = reinterpret_cast<uintptr_t>(handle);
  const auto slotPlusOne = static_cast<uint16_t>(value & kFieldMask);
  const auto generation = static_cast<uint16_t>(value >> kGenerationShift & kFieldMask);
  if (value >> kGenerationShift >> kGenerationShift != 0 || slotPlusOne == 0 ||
      slotPlusOne > kMaxHandles || generation == 0) {
    return {};
  }
  return {slotPlusOne, generation};
}

HandleSlot* findHandle(BusMemory& bus, const void* handle, SlotId& id) {
  id = decodeHandle(handle);
  if (id.empty()) {
    return nullptr;
  }
  HandleSlot& slot = bus.slots[id.slotPlusOne - 1];
  if (slot.state != kSlotOpen || slot.generation != id.generation ||
      slot.owner != Platform::processToken()) {
    return nullptr;
  }
  // A slot on no net, or with filter counts beyond their limits, is corruption, not a handle.
  static_cast<void>(netOfSlot(slot));
  if (!Kit::filterCountsValid(slot.filters)) {
    throw BusCorrupt{"a handle's filter counts"};
  }
  return &slot;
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
