#include "wake_list.h"
#include "platform/platform.h"

#include <bit>

namespace Vel::Sim {

void WakeList::wake(BusMemory& bus) const {
  // Every call that touches the bus ends here, mostly with one net or none to wake.
  for (uint64_t rest = nets_; rest != 0; rest &= rest - 1) {
    NetState& net = bus.nets[std::countr_zero(rest)];
    if (net.waiters.load(std::memory_order_acquire) > 0) {
      Platform::wakeAllWaiters(net.wakeWord);
    }
  }
}

}  // namespace Vel::Sim
