#include "nets/nets.h"

#include <algorithm>

#include "kit/status.h"
#include "segment/corrupt.h"
#include "segment/test_points.h"

namespace Vel::Sim {

namespace {

constexpr int32_t kPart = 0;
constexpr int32_t kJoin = 1;

constexpr uint64_t kAllNets = kNetCount == 64 ? ~uint64_t{0} : (uint64_t{1} << kNetCount) - 1;

uint64_t bitOf(int netIndex) { return uint64_t{1} << netIndex; }

// Every net of `nets` gets the set `nets`. Each store links a net to all of them, so a join cut
// short anywhere leaves at least the stored nets linking both buses, or no link at all.
void regroup(BusMemory& bus, uint64_t nets) {
  for (uint64_t rest = nets; rest != 0; rest &= rest - 1) {
    bus.nets[std::countr_zero(rest)].busNets = nets;
    testPoint(TestPoint::kRegroupingNets);
  }
}

void joinBuses(BusMemory& bus, int first, int second) {
  const uint64_t joined = netsOnBus(bus, first) | netsOnBus(bus, second);
  regroup(bus, joined);
  uint64_t busFree = 0;
  forEachNetOnBus(bus, first,
                  [&](int net) { busFree = std::max(busFree, bus.nets[net].busFreeUs); });
  forEachNetOnBus(bus, first, [&](int net) { bus.nets[net].busFreeUs = busFree; });
}

// The others first: until the leaving net's own set is written last, it still links them all.
void leaveBus(BusMemory& bus, int netIndex) {
  regroup(bus, netsOnBus(bus, netIndex) & ~bitOf(netIndex));
  bus.nets[netIndex].busNets = bitOf(netIndex);
}

}  // namespace

uint32_t bitRateOf(int32_t code) {
  const Abi::BaudEntry* rate = Abi::findBaudrate(code);
  return rate != nullptr ? rate->bitsPerSecond : 0;
}

uint32_t dataBitRateOf(const NetState& net) {
  const uint32_t rate = readOnce(net.dataBitRate);
  if (rate > kMaxDataBitRate) {
    throw BusCorrupt{"a net's data bit rate"};
  }
  return rate != 0 ? rate : kDefaultDataBitRate;
}

bool dataBitRateSuits(uint32_t dataBitRate, uint32_t nominalBitRate) {
  return dataBitRate >= nominalBitRate && dataBitRate <= kMaxDataBitRate;
}

bool baudSuitsNet(int32_t code, bool kLineNet) {
  const Abi::BaudEntry* rate = Abi::findBaudrate(code);
  return rate != nullptr && (rate->kind == Abi::NetKind::KLine) == kLineNet;
}

uint64_t netsOnBus(const BusMemory& bus, int netIndex) {
  const uint64_t nets = readOnce(bus.nets[netIndex].busNets);
  if ((nets & ~kAllNets) != 0 || (nets & bitOf(netIndex)) == 0) {
    throw BusCorrupt{"the nets joined to a net"};
  }
  return nets;
}

bool onSameBus(const BusMemory& bus, int first, int second) {
  return (netsOnBus(bus, first) & bitOf(second)) != 0;
}

void repairBuses(BusMemory& bus) {
  // Union-find over the links; a net's root is the lowest index it is linked to.
  int root[kNetCount];
  auto find = [&](int net) {
    while (root[net] != net) {
      net = root[net] = root[root[net]];
    }
    return net;
  };
  for (int i = 0; i < kNetCount; ++i) {
    root[i] = i;
  }
  for (int i = 0; i < kNetCount; ++i) {
    for (uint64_t links = readOnce(bus.nets[i].busNets) & kAllNets; links != 0;
         links &= links - 1) {
      const int a = find(i);
      const int b = find(std::countr_zero(links));
      root[std::max(a, b)] = std::min(a, b);
    }
  }
  uint64_t buses[kNetCount] = {};
  for (int i = 0; i < kNetCount; ++i) {
    buses[find(i)] |= bitOf(i);
  }
  for (int i = 0; i < kNetCount; ++i) {
    bus.nets[i].busNets = buses[find(i)];
  }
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
  return bus.nets[netOfSlot(slot)].owner == self;
}

int32_t setHandleBaud(BusMemory& bus, HandleSlot& slot, SlotId self, int32_t baud, bool force,
                      WakeList& wakes) {
  const int netIndex = netOfSlot(slot);
  NetState& net = bus.nets[netIndex];
  if (!baudSuitsNet(baud, isKLineNet(netIndex))) {
    return CAN_INVALID_PARAMETER;
  }
  if (!force && !ownsNet(bus, slot, self)) {
    return CAN_NO_OWNER_RIGHTS;
  }
  tallyHandle(net, slot.baud, -1);
  slot.baud = baud;
  tallyHandle(net, slot.baud, +1);
  net.baud = baud;
  notifyBus(bus, netIndex, wakes);
  return CAN_SUCCESS;
}

int32_t takeOwnership(BusMemory& bus, int32_t netNumber, HandleSlot& slot, SlotId self) {
  const int netIndex = netIndexOf(netNumber);
  if (netIndex < 0) {
    return CAN_INVALID_NETNUMBER;
  }
  if (netIndex != netOfSlot(slot)) {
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
