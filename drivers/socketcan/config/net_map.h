#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "abi/net_table.h"

// Which network interface carries which net. A map comes from VEL_SOCKETCAN_NETS, a
// comma-separated list of NET=IFACE (NET an enumerator name in any case, or its number), or,
// without it, from the interface names themselves: can<k> carries the k-th net of the first
// devices (ORMA_PCI_1_CH1 for can0 ... ORMA_PCI_5_CH3 for can14), vcan<k> the k-th net of the
// virtual devices (VIRTUAL_DEVICE_1_CH1 for vcan0, VIRTUAL_DEVICE_1_CH2 for vcan1,
// VIRTUAL_DEVICE_2_CH1 for vcan2, ...).
namespace Vel::SocketCan {

// The kernel's limit: 15 characters and the terminating zero.
inline constexpr std::size_t kMaxInterfaceName = 15;

struct NetMap {
  // By the net's dense index (Abi::kNets); empty: no interface carries the net.
  std::array<std::string, Abi::kNets.size()> interfaces;
};

struct NetMapResult {
  bool ok = false;
  NetMap map;
  std::string error;  // why the text is refused, naming the entry at fault
};

// The map of VEL_SOCKETCAN_NETS. Refused: an empty entry, an entry without "=", a net that no
// device has, a K-Line net, a net given twice, an interface name the kernel would not take.
NetMapResult parseNetMap(std::string_view text);

// The map without VEL_SOCKETCAN_NETS.
NetMap defaultNetMap();

// Whether the kernel would take the name for an interface: 1 to 15 characters, none of them
// '/', ':' or white space, and neither "." nor "..".
bool validInterfaceName(std::string_view name);

}  // namespace Vel::SocketCan
