#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/baud_table.h"
#include "abi/net_table.h"

// A net's facts from the binary interface's tables, by the net's dense index: its place in the
// net table.
namespace Vel::Sim {

// -1 for a net number that no device has.
inline int netIndexOf(int32_t netNumber) {
  const Abi::NetEntry* net = Abi::findNet(netNumber);
  return net != nullptr ? net->index : -1;
}
inline const Abi::NetEntry& netAt(int netIndex) {
  return Abi::kNets[static_cast<size_t>(netIndex)];
}
inline int deviceOfNet(int netIndex) { return netAt(netIndex).device; }
inline bool isKLineNet(int netIndex) {
  return Abi::deviceOf(netAt(netIndex)).kind == Abi::NetKind::KLine;
}

// What a net starts at: 500 kbit/s, or 10400 bit/s on K-Line.
inline int32_t defaultBaud(bool kLineNet) {
  return kLineNet ? VelAPI_Interface::VelAPI_InterfaceTypes::KLINE10400
                  : VelAPI_Interface::VelAPI_InterfaceTypes::KBITS500;
}

}  // namespace Vel::Sim
