#include "nets/nets.h"

#include <algorithm>

#include "kit/status.h"

namespace Vel::Sim {

namespace {

constexpr int32_t kPart = 0;
constexpr int32_t kJoin = 1;

void joinBuses(BusMemory& bus, int first, int second) {
  // Swapping the successors of two nets on different rings splices the rings into one.
  std::swap(bus.nets[first].groupNext, bus.nets[second].groupNext);
  uint64_t busFree = 0;
  forEachNetOnBus(bus, first,
                  [&](int net) { busFree = std::max(busFree, bus.nets[net].busFreeUs); });
  forEachNetOnBus(bus, first, [&](int net) { bus.nets[net].busFreeUs = busFree; });
}

void leaveBus(BusMemory& bus, int netIndex) {
  int previous = netIndex;
  while (bus.nets[previous].groupNext != netIndex) {
    previous = bus.nets[previous].groupNext;
  }
  bus.nets[previous].groupNext = bus.nets[netIndex].groupNext;
  bus.nets[netIndex].groupNext = netIndex;
}

}  // namespace

uint32_t bitRateOf(int32_t code) {
  const Abi::BaudEntry* rate = Abi::findBaudrate(code);
  return rate != nullptr ? rate->bitsPerSecond : 0;
}

bool baudSuitsNet(int32_t code, bool kLineNet) {
  const Abi::BaudEntry* rate = Abi::findBaudrate(code);
  return rate != nullptr && (rate->kind == Abi::NetKind::KLine) == kLineNet;
}

int32_t defaultBaud(bool kLineNet) {
  return kLineNet ? VelAPI_Interface::VelAPI_InterfaceTypes::KLINE10400
                  : VelAPI_Interface::VelAPI_InterfaceTypes::KBITS500;
}

bool onSameBus(const BusMemory& bus, int first, int second) {
  bool same = false;
  forEachNetOnBus(bus, first, [&](int net) { same = same || net == second; });
  return same;
}

void notifyBus(BusMemory& bus, int netIndex, WakeList& wakes) {
  forEachNetOnBus(bus, netIndex, [&](int net) {
    bus.nets[net].wakeWord.fetch_add(1, std::memory_order_release);
    wakes.add(net);
  });
}

void tallyHandle(NetState& net, int32_t baud, int delta) {
  const int rate = Abi::baudrateIndex(baud);
  net.openHandles = static_cast<uint32_t>(static_cast<int64_t>(net.openHandles) + delta);
  if (rate >= 0) {
    uint32_t& atRate = net.openAtRate[rate];
    atRate = static_cast<uint32_t>(static_cast<int64_t>(atRate) + delta);
  }
}

uint32_t handlesAtRate(const BusMemory& bus, int netIndex, int32_t baud) {
  const int rate = Abi::baudrateIndex(baud);
  uint32_t handles = 0;
  if (rate >= 0) {
    forEachNetOnBus(bus, netIndex, [&](int net) { handles += bus.nets[net].openAtRate[rate]; });
  }
  return handles;
}

void passOwnership(BusMemory& bus, int netIndex) {
  int oldest = -1;
  for (int i = 0; i < kMaxHandles; ++i) {
    const HandleSlot& slot = bus.slots[i];
    if (slot.state == kSlotOpen && slot.netIndex == netIndex &&
        (oldest < 0 || slot.openOrder < bus.slots[oldest].openOrder)) {
      oldest = i;
    }
  }
  bus.nets[netIndex].owner = oldest < 0 ? SlotId{} : slotId(bus, oldest);
}

bool ownsNet(const BusMemory& bus, const HandleSlot& slot, SlotId self) {
  return bus.nets[slot.netIndex].owner == self;
}

int32_t setHandleBaud(BusMemory& bus, HandleSlot& slot, SlotId self, int32_t baud, bool force,
                      WakeList& wakes) {
  NetState& net = bus.nets[slot.netIndex];
  if (!baudSuitsNet(baud, isKLineNet(slot.netIndex))) {
    return CAN_INVALID_PARAMETER;
  }
  if (!force && !ownsNet(bus, slot, self)) {
    return CAN_NO_OWNER_RIGHTS;
  }
  tallyHandle(net, slot.baud, -1);
  slot.baud = baud;
  tallyHandle(net, slot.baud, +1);
  net.baud = baud;
  notifyBus(bus, slot.netIndex, wakes);
  return CAN_SUCCESS;
}

int32_t takeOwnership(BusMemory& bus, int32_t netNumber, HandleSlot& slot, SlotId self) {
  const int netIndex = netIndexOf(netNumber);
  if (netIndex < 0) {
    return CAN_INVALID_NETNUMBER;
  }
  if (netIndex != slot.netIndex) {
    return CAN_INVALID_PARAMETER;
  }
  bus.nets[netIndex].owner = self;
  return CAN_SUCCESS;
}

int32_t setVirtualNet(BusMemory& bus, int32_t physNet, int32_t virtNet, int32_t mode,
                      WakeList& wakes) {
  const int phys = netIndexOf(physNet);
  const int virt = netIndexOf(virtNet);
  if (phys < 0 || virt < 0) {
    return CAN_INVALID_NETNUMBER;
  }
  if (phys == virt || (mode != kJoin && mode != kPart)) {
    return CAN_INVALID_PARAMETER;
  }
  const bool joined = onSameBus(bus, phys, virt);
  if (mode == kJoin) {
    if (!joined) {
      joinBuses(bus, phys, virt);
    }
  } else {
    if (!joined) {
      return CAN_INVALID_PARAMETER;
    }
    leaveBus(bus, virt);
    notifyBus(bus, virt, wakes);
  }
  notifyBus(bus, phys, wakes);
  return CAN_SUCCESS;
}

}  // namespace Vel::Sim
