#pragma once

#include <cstdint>

#include "bus_layout.h"

namespace Vel::Sim {

// The nets whose waiters are to be woken once the bus lock is given up, so that woken threads
// do not run straight into the lock that their waker still holds.
class WakeList {
 public:
  void add(int netIndex) { nets_ |= uint64_t{1} << netIndex; }
  // Wakes the waiters of every net added; call without the bus lock.
  void wake(BusMemory& bus) const;

 private:
  static_assert(kNetCount <= 64);
  uint64_t nets_ = 0;
};

}  // namespace Vel::Sim
