#include "wake_list.h"

#include "wait.h"

namespace Vel::Sim {

void WakeList::wake(BusMemory& bus) const {
  for (int i = 0; i < kNetCount; ++i) {
    NetState& net = bus.nets[i];
    if ((nets_ >> i & 1U) != 0 && net.waiters.load(std::memory_order_acquire) > 0) {
      wakeAllWaiters(net.wakeWord);
    }
  }
}

}  // namespace Vel::Sim
