#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <vel/Enumerations.h>
#include "abi/counter_blocks.h"

// Every device the driver knows and every net of each: the one place that says which nets a
// device has, what kind they are, where a net's counters sit in a counter record and whether
// the net measures signal levels. Net numbers are the public enumerators'; NO_NET_NUMBER is a
// value that stands for no net and is no entry here.
namespace Vel::Abi {

namespace Pub = Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

enum class NetKind : uint8_t { Can, KLine };

// A device record holds a name of 20 bytes, the last one a zero.
inline constexpr std::size_t kMaxDeviceNameLength = 19;

// A network interface's name has at most 15 characters and a zero (the kernel's IFNAMSIZ), and
// tools that replay logs onto interfaces take the log's names as such.
inline constexpr std::size_t kMaxLogNameLength = 15;

struct DeviceEntry {
  std::string_view name;
  Pub::eNetNumbers firstNet;  // the device's nets are firstNet, firstNet + 1, ...
  int netCount;
  NetKind kind;
  bool isVirtual;  // a net with no hardware behind it, for joining to other nets
  int index = 0;   // dense, in net-number order; set by the table
};

struct NetEntry {
  std::string_view name;  // the enumerator's name
  // The net's name in log files, for the tools that take a network interface's name from them
  // (at most 15 characters, the kernel's limit for interface names) or a channel number from
  // its trailing digits: lower-case letters, digits and '_', ending in a number no other net's
  // name ends in.
  std::string_view logName;
  Pub::eNetNumbers number;
  // Two nets of one board share a counter record; a net without a block has no counters the
  // library knows how to read.
  std::optional<CounterBlock> counterBlock;
  bool levelHistogram;  // only these nets measure signal levels
  // Set by the table:
  int index = 0;     // dense, in net-number order, as a driver lays out its nets
  int device = 0;    // index into kDevices
  int position = 0;  // 0 for the device's first net, 1 for its second, ...
};

namespace NetTableDetail {

constexpr std::array kDeviceList = std::to_array<DeviceEntry>({
    {"ORMA_PCI_1", Pub::ORMA_PCI_1_CH1, 3, NetKind::Can, false},
    {"ORMA_PCI_2", Pub::ORMA_PCI_2_CH1, 3, NetKind::Can, false},
    {"ORMA_PCI_3", Pub::ORMA_PCI_3_CH1, 3, NetKind::Can, false},
    {"ORMA_PCI_4", Pub::ORMA_PCI_4_CH1, 3, NetKind::Can, false},
    {"ORMA_PCI_5", Pub::ORMA_PCI_5_CH1, 3, NetKind::Can, false},
    {"TELVA_1", Pub::TELVA_1_CH1, 2, NetKind::Can, false},
    {"TELVA_2", Pub::TELVA_2_CH1, 2, NetKind::Can, false},
    {"DUSKO_1", Pub::DUSKO_1_CH1, 2, NetKind::Can, false},
    {"DUSKO_2", Pub::DUSKO_2_CH1, 2, NetKind::Can, false},
    {"VIRTUAL_DEVICE_1", Pub::VIRTUAL_DEVICE_1_CH1, 2, NetKind::Can, true},
    {"VIRTUAL_DEVICE_2", Pub::VIRTUAL_DEVICE_2_CH1, 2, NetKind::Can, true},
    {"VIRTUAL_DEVICE_3", Pub::VIRTUAL_DEVICE_3_CH1, 2, NetKind::Can, true},
    {"VIRTUAL_DEVICE_4", Pub::VIRTUAL_DEVICE_4_CH1, 2, NetKind::Can, true},
    {"VIRTUAL_DEVICE_5", Pub::VIRTUAL_DEVICE_5_CH1, 2, NetKind::Can, true},
    {"EXT_VENDOR_A", Pub::EXT_VENDOR_A_CH1, 1, NetKind::Can, false},
    {"EXT_VENDOR_B", Pub::EXT_VENDOR_B_CH1, 1, NetKind::Can, false},
    {"FENRA_1", Pub::FENRA_1_CH1, 4, NetKind::Can, false},
    {"KAPRI", Pub::KAPRI_CH1, 2, NetKind::Can, false},
    {"VALTO", Pub::VALTO_CH1, 1, NetKind::Can, false},
    {"KLINE_UNIT", Pub::KLINE_UNIT_CH1, 3, NetKind::KLine, false},
    {"WIFI_UNIT", Pub::WIFI_UNIT_CH1, 1, NetKind::Can, false},
});

inline constexpr std::optional<CounterBlock> kFirst = CounterBlock::First;
inline constexpr std::optional<CounterBlock> kSecond = CounterBlock::Second;
inline constexpr std::optional<CounterBlock> kNoCounters = std::nullopt;
inline constexpr bool kLevels = true;
inline constexpr bool kNoLevels = false;

// In net-number order. VEL_ABI_NETS(X) calls X(name, log name, counter block, level histogram)
// once per net.
// clang-format off
#define VEL_ABI_NETS(X)                                                 \
  X(ORMA_PCI_1_CH1,       "orma1_ch1_0",   kFirst,      kLevels)    \
  X(ORMA_PCI_1_CH2,       "orma1_ch2_1",   kSecond,     kLevels)    \
  X(ORMA_PCI_1_CH3,       "orma1_ch3_2",   kNoCounters, kNoLevels)  \
  X(ORMA_PCI_2_CH1,       "orma2_ch1_3",   kNoCounters, kNoLevels)  \
  X(ORMA_PCI_2_CH2,       "orma2_ch2_4",   kNoCounters, kNoLevels)  \
  X(ORMA_PCI_2_CH3,       "orma2_ch3_5",   kNoCounters, kNoLevels)  \
  X(ORMA_PCI_3_CH1,       "orma3_ch1_6",   kNoCounters, kNoLevels)  \
  X(ORMA_PCI_3_CH2,       "orma3_ch2_7",   kNoCounters, kNoLevels)  \
  X(ORMA_PCI_3_CH3,       "orma3_ch3_8",   kNoCounters, kNoLevels)  \
  X(ORMA_PCI_4_CH1,       "orma4_ch1_9",   kNoCounters, kNoLevels)  \
  X(ORMA_PCI_4_CH2,       "orma4_ch2_10",  kNoCounters, kNoLevels)  \
  X(ORMA_PCI_4_CH3,       "orma4_ch3_11",  kNoCounters, kNoLevels)  \
  X(ORMA_PCI_5_CH1,       "orma5_ch1_12",  kNoCounters, kNoLevels)  \
  X(ORMA_PCI_5_CH2,       "orma5_ch2_13",  kNoCounters, kNoLevels)  \
  X(ORMA_PCI_5_CH3,       "orma5_ch3_14",  kNoCounters, kNoLevels)  \
  X(TELVA_1_CH1,          "telva1_ch1_15", kFirst,      kNoLevels)  \
  X(TELVA_1_CH2,          "telva1_ch2_16", kSecond,     kNoLevels)  \
  X(TELVA_2_CH1,          "telva2_ch1_18", kNoCounters, kNoLevels)  \
  X(TELVA_2_CH2,          "telva2_ch2_19", kNoCounters, kNoLevels)  \
  X(DUSKO_1_CH1,          "dusko1_ch1_21", kFirst,      kLevels)    \
  X(DUSKO_1_CH2,          "dusko1_ch2_22", kSecond,     kLevels)    \
  X(DUSKO_2_CH1,          "dusko2_ch1_24", kNoCounters, kNoLevels)  \
  X(DUSKO_2_CH2,          "dusko2_ch2_25", kNoCounters, kNoLevels)  \
  X(VIRTUAL_DEVICE_1_CH1, "virt1_ch1_27",  kNoCounters, kNoLevels)  \
  X(VIRTUAL_DEVICE_1_CH2, "virt1_ch2_28",  kNoCounters, kNoLevels)  \
  X(VIRTUAL_DEVICE_2_CH1, "virt2_ch1_30",  kNoCounters, kNoLevels)  \
  X(VIRTUAL_DEVICE_2_CH2, "virt2_ch2_31",  kNoCounters, kNoLevels)  \
  X(VIRTUAL_DEVICE_3_CH1, "virt3_ch1_33",  kNoCounters, kNoLevels)  \
  X(VIRTUAL_DEVICE_3_CH2, "virt3_ch2_34",  kNoCounters, kNoLevels)  \
  X(VIRTUAL_DEVICE_4_CH1, "virt4_ch1_36",  kNoCounters, kNoLevels)  \
  X(VIRTUAL_DEVICE_4_CH2, "virt4_ch2_37",  kNoCounters, kNoLevels)  \
  X(VIRTUAL_DEVICE_5_CH1, "virt5_ch1_39",  kNoCounters, kNoLevels)  \
  X(VIRTUAL_DEVICE_5_CH2, "virt5_ch2_40",  kNoCounters, kNoLevels)  \
  X(EXT_VENDOR_A_CH1,     "exta_ch1_57",   kNoCounters, kNoLevels)  \
  X(EXT_VENDOR_B_CH1,     "extb_ch1_60",   kNoCounters, kNoLevels)  \
  X(FENRA_1_CH1,          "fenra1_ch1_72", kFirst,      kLevels)    \
  X(FENRA_1_CH2,          "fenra1_ch2_73", kSecond,     kLevels)    \
  X(FENRA_1_CH3,          "fenra1_ch3_74", kFirst,      kLevels)    \
  X(FENRA_1_CH4,          "fenra1_ch4_75", kSecond,     kLevels)    \
  X(KAPRI_CH1,            "kapri_ch1_90",  kFirst,      kLevels)    \
  X(KAPRI_CH2,            "kapri_ch2_91",  kSecond,     kLevels)    \
  X(VALTO_CH1,            "valto_ch1_105", kFirst,      kNoLevels)  \
  X(KLINE_UNIT_CH1,       "kline_ch1_117", kFirst,      kNoLevels)  \
  X(KLINE_UNIT_CH2,       "kline_ch2_118", kSecond,     kNoLevels)  \
  X(KLINE_UNIT_CH3,       "kline_ch3_119", kNoCounters, kNoLevels)  \
  X(WIFI_UNIT_CH1,        "wifi_ch1_132",  kNoCounters, kNoLevels)
// clang-format on

#define VEL_ABI_NET_ENTRY(name, logName, block, levels) \
  NetEntry{#name, logName, Pub::name, block, levels},
constexpr std::array kNetList{VEL_ABI_NETS(VEL_ABI_NET_ENTRY)};
#undef VEL_ABI_NET_ENTRY

// The same list as cases of a switch without default: an enumerator missing from the list
// fails the build (-Wswitch), one listed twice is a duplicate case.
constexpr bool isListedNet(Pub::eNetNumbers number) {
#define VEL_ABI_NET_CASE(name, logName, block, levels) case Pub::name:
  switch (number) {
    VEL_ABI_NETS(VEL_ABI_NET_CASE)
    return true;
    case Pub::NO_NET_NUMBER:
      return false;
  }
#undef VEL_ABI_NET_CASE
  return false;
}

#undef VEL_ABI_NETS

constexpr auto withIndices(std::array<DeviceEntry, kDeviceList.size()> devices) {
  for (std::size_t i = 0; i < devices.size(); ++i) {
    devices[i].index = static_cast<int>(i);
  }
  return devices;
}

// Index, device and position of every net, from the device it falls in; -1 for a net that
// falls in no device, which the checks below refuse.
constexpr auto placed(std::array<NetEntry, kNetList.size()> nets) {
  for (std::size_t i = 0; i < nets.size(); ++i) {
    NetEntry& net = nets[i];
    net.index = static_cast<int>(i);
    net.device = -1;
    net.position = -1;
    for (std::size_t d = 0; d < kDeviceList.size(); ++d) {
      const DeviceEntry& device = kDeviceList[d];
      if (net.number >= device.firstNet && net.number < device.firstNet + device.netCount) {
        net.device = static_cast<int>(d);
        net.position = net.number - device.firstNet;
      }
    }
  }
  return nets;
}

}  // namespace NetTableDetail

inline constexpr std::array kDevices = NetTableDetail::withIndices(NetTableDetail::kDeviceList);
inline constexpr std::array kNets = NetTableDetail::placed(NetTableDetail::kNetList);

using NetTableDetail::isListedNet;

constexpr const DeviceEntry& deviceOf(const NetEntry& net) {
  return kDevices[static_cast<std::size_t>(net.device)];
}

// The entry of a net number, or nullptr when no device has that net (NO_NET_NUMBER included).
constexpr const NetEntry* findNet(int32_t number) {
  for (const NetEntry& net : kNets) {
    if (net.number == number) {
      return &net;
    }
  }
  return nullptr;
}

// The net at a dense index, or nullptr outside 0 to kNets.size() - 1.
constexpr const NetEntry* netAt(int index) {
  return index >= 0 && static_cast<std::size_t>(index) < kNets.size()
             ? &kNets[static_cast<std::size_t>(index)]
             : nullptr;
}

// The device a device number (a net number divided by 3) stands for, or nullptr. A device with
// more than three nets answers to more than one device number.
constexpr const DeviceEntry* findDeviceByNumber(uint32_t deviceNumber) {
  for (const NetEntry& net : kNets) {
    if (static_cast<uint32_t>(net.number) / 3 == deviceNumber) {
      return &deviceOf(net);
    }
  }
  return nullptr;
}

namespace NetTableDetail {

constexpr bool everyNetHasItsPlace() {
  int32_t previous = -1;
  for (const NetEntry& net : kNets) {
    if (net.number <= previous || net.device < 0) {
      return false;  // out of order, listed twice, or in no device
    }
    previous = net.number;
  }
  return true;
}

constexpr bool everyDeviceHasItsNets() {
  int32_t previousEnd = 0;
  for (const DeviceEntry& device : kDevices) {
    int nets = 0;
    for (const NetEntry& net : kNets) {
      nets += net.device == device.index ? 1 : 0;
    }
    if (nets != device.netCount || device.firstNet < previousEnd ||
        device.name.size() > kMaxDeviceNameLength || device.name.empty()) {
      return false;
    }
    previousEnd = device.firstNet + device.netCount;
  }
  return true;
}

// A counter record holds a device's nets in pairs: the net at the even position in the first
// block, its partner in the second.
constexpr bool counterBlocksFollowPositions() {
  for (const NetEntry& net : kNets) {
    if (net.counterBlock && (*net.counterBlock == CounterBlock::First) != (net.position % 2 == 0)) {
      return false;
    }
  }
  return true;
}

constexpr bool isLogNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The number a log name ends in, or -1 when it ends in no digit.
constexpr int32_t trailingNumber(std::string_view name) {
  std::size_t start = name.size();
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') {
    --start;
  }
  if (start == name.size()) {
    return -1;
  }
  int32_t number = 0;
  for (std::size_t i = start; i < name.size(); ++i) {
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// Each log name fits an interface name, starts with a letter (so no reader takes it for a
// number), and ends in a number of its own, so that tools numbering channels by it keep the
// nets apart.
constexpr bool everyLogNameFits() {
  for (const NetEntry& net : kNets) {
    const std::string_view name = net.logName;
    if (name.empty() || name.size() > kMaxLogNameLength || name[0] < 'a' || name[0] > 'z' ||
        trailingNumber(name) < 0) {
      return false;
    }
    for (char c : name) {
      if (!isLogNameCharacter(c)) {
        return false;
      }
    }
    for (const NetEntry& other : kNets) {
      if (&other != &net &&
          (trailingNumber(other.logName) == trailingNumber(name) || other.logName == name)) {
        return false;
      }
    }
  }
  return true;
}

static_assert(everyNetHasItsPlace());
static_assert(everyLogNameFits());
static_assert(everyDeviceHasItsNets());
static_assert(counterBlocksFollowPositions());

}  // namespace NetTableDetail

}  // namespace Vel::Abi
