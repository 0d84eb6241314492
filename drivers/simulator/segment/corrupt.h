#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "kit/status.h"
#include "segment/bus_layout.h"

// Every process of the user can write the bus, by mistake or on purpose, so what the simulator
// reads from it is checked wherever it indexes memory or bounds a loop or a wait. A value that
// no simulator writes throws BusCorrupt; the call helpers (handles/handle_call.h) catch it, and
// the call answers kBusCorrupt, the user is told once per process how to start afresh, and the
// next locker repairs what it can.
namespace Vel::Sim {

inline constexpr int32_t kBusCorrupt = CAN_DRIVER_ERROR;

struct BusCorrupt {
  const char* what;  // the value found, for the message
};

// A field of the bus read exactly once, so that what is checked is what is used, whatever
// another process writes meanwhile.
template <typename T>
T readOnce(const T& field) {
  static_assert(std::is_scalar_v<T>);
  return *static_cast<const volatile T*>(&field);
}

// The field as an index below count; BusCorrupt naming `what` otherwise.
template <typename T>
int indexOrCorrupt(const T& field, int count, const char* what) {
  const T value = readOnce(field);
  if (std::cmp_less(value, 0) || std::cmp_greater_equal(value, count)) {
    throw BusCorrupt{what};
  }
  return static_cast<int>(value);
}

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
