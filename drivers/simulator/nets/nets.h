#pragma once

#include <bit>
#include <cstdint>

#include "parts/net_facts.h"
#include "segment/bus_layout.h"
#include "segment/segment.h"

// Nets and the buses they form: joining and parting nets, rates and ownership. The caller
// holds the bus lock.
//
// Every handle has its own rate: the one it last set, or the net's rate when it opened. A
// net's rate is the one last set on it, through canSetBaudrate (owner only) or
// canSetBaudrateForce (any handle). A frame goes out at its sender's rate and only handles at
// that rate receive it.
namespace Vel::Sim {

// Bits per second of a rate code; 0 for a value that is no code.
uint32_t bitRateOf(int32_t code);
// CAN rates suit CAN nets, K-Line rates K-Line nets.
bool baudSuitsNet(int32_t code, bool kLineNet);

// The data bit rate of FD frames with BRS on a net: the one last set, or 2 Mbit/s. A rate a
// net can have lies between its nominal rate and 10 Mbit/s.
inline constexpr uint32_t kDefaultDataBitRate = 2'000'000;
inline constexpr uint32_t kMaxDataBitRate = 10'000'000;
uint32_t dataBitRateOf(const NetState& net);
bool dataBitRateSuits(uint32_t dataBitRate, uint32_t nominalBitRate);

// The nets on the bus of netIndex, netIndex's own bit included; BusCorrupt for a set that names
// nets the bus does not have or leaves netIndex out.
uint64_t netsOnBus(const BusMemory& bus, int netIndex);

// Visits every net on the bus of netIndex, netIndex first, each once. One call of visit in the
// loop, so that the compiler puts the frame path's visit in place.
template <typename Visit>
void forEachNetOnBus(const BusMemory& bus, int netIndex, Visit visit) {
  uint64_t rest = netsOnBus(bus, netIndex);
  for (int net = netIndex;; net = std::countr_zero(rest)) {
    visit(net);
    rest &= ~(uint64_t{1} << net);
    if (rest == 0) {
      return;
    }
  }
}

bool onSameBus(const BusMemory& bus, int first, int second);

// Bumps the wake word of every net on the bus of netIndex and notes the nets for waking.
void notifyBus(BusMemory& bus, int netIndex, WakeList& wakes);

// Keeps the per-net tallies of open handles and their rates.
void tallyHandle(NetState& net, int32_t baud, int delta);

// Handles at the given rate on all nets of the bus, the asking handle included.
uint32_t handlesAtRate(const BusMemory& bus, int netIndex, int32_t baud);

// Ownership goes to the net's handle opened earliest, or to nobody.
void passOwnership(BusMemory& bus, int netIndex);

int32_t setHandleBaud(BusMemory& bus, HandleSlot& slot, SlotId self, int32_t baud, bool force,
                      WakeList& wakes);
int32_t takeOwnership(BusMemory& bus, int32_t netNumber, HandleSlot& slot, SlotId self);
bool ownsNet(const BusMemory& bus, const HandleSlot& slot, SlotId self);

// mode 1 joins the two nets' buses into one; mode 0 takes virtNet off the bus it shares with
// physNet.
int32_t setVirtualNet(BusMemory& bus, int32_t physNet, int32_t virtNet, int32_t mode,
                      WakeList& wakes);

// The buses as the sets of joined nets say, each set taken as links from its net to the nets
// it names: every net's set becomes all the nets it is linked to, directly or not. A join or a
// part cut short anywhere comes out whole or not at all. Repairs every set, whatever it holds.
void repairBuses(BusMemory& bus);

}  // namespace Vel::Sim
