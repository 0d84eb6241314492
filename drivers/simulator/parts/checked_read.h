#pragma once

#include <type_traits>
#include <utility>

// Every process of the user can write the bus, by mistake or on purpose, so what the simulator
// reads from it is checked wherever it indexes memory or bounds a loop or a wait. A value that
// no simulator writes throws BusCorrupt; the call helpers (handles/handle_call.h) catch it and
// answer it (segment/corrupt.h).
namespace Vel::Sim {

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

}  // namespace Vel::Sim
