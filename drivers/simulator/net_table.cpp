/*
 * Holds the simulated devices in a constant table and answers lookups between net numbers, dense
 * indices, devices and serial numbers. At compile time the device table is unrolled into one entry
 * per net, whose place there is the net's dense index. Net numbers have gaps, so number to index
 * is a search, while index to number is a direct access behind a range check.
 */
#include "net_table.h"

#include <array>
#include <cstddef>

namespace Vel::Sim {

namespace {

constexpr uint16_t kFirstSerial = 41001;

// In net-number order; the serial numbers count up in this order too.
constexpr std::array<DeviceInfo, kDeviceCount> kDevices = {{
    {"ORMA_PCI_1", 0, 3, false},        {"ORMA_PCI_2", 3, 3, false},
    {"ORMA_PCI_3", 6, 3, false},        {"ORMA_PCI_4", 9, 3, false},
    {"ORMA_PCI_5", 12, 3, false},       {"TELVA_1", 15, 2, false},
    {"TELVA_2", 18, 2, false},          {"DUSKO_1", 21, 2, false},
    {"DUSKO_2", 24, 2, false},          {"VIRTUAL_DEVICE_1", 27, 2, false},
    {"VIRTUAL_DEVICE_2", 30, 2, false}, {"VIRTUAL_DEVICE_3", 33, 2, false},
    {"VIRTUAL_DEVICE_4", 36, 2, false}, {"VIRTUAL_DEVICE_5", 39, 2, false},
    {"EXT_VENDOR_A", 57, 1, false},     {"EXT_VENDOR_B", 60, 1, false},
    {"FENRA_1", 72, 4, false},          {"KAPRI", 90, 2, false},
    {"VALTO", 105, 1, false},           {"KLINE_UNIT", 117, 3, true},
    {"WIFI_UNIT", 132, 1, false},
}};

constexpr int countNets() {
  int nets = 0;
  for (const DeviceInfo& device : kDevices) {
    nets += device.netCount;
  }
  return nets;
}
// Too large a kNetCount would leave zeroed entries at the end of kNets, which would read as net 0.
static_assert(countNets() == kNetCount);

struct NetEntry {
  int32_t netNumber;
  int device;
  int position;
};

// TELVA_1 puts nets 15 and 16 at indices 15 and 16; net 17 does not exist, so TELVA_2's net 18
// lands at index 17.
constexpr std::array<NetEntry, kNetCount> buildNets() {
  std::array<NetEntry, kNetCount> nets{};
  int next = 0;
  for (int device = 0; device < kDeviceCount; ++device) {
    for (int position = 0; position < kDevices[static_cast<std::size_t>(device)].netCount;
         ++position) {
      nets[static_cast<std::size_t>(next++)] = {
          kDevices[static_cast<std::size_t>(device)].firstNet + position, device, position};
    }
  }
  return nets;
}
constexpr std::array<NetEntry, kNetCount> kNets = buildNets();

bool validNetIndex(int netIndex) { return netIndex >= 0 && netIndex < kNetCount; }

}  // namespace

// The index is not checked here: a -1 from the lookups below must be caught by the caller.
const DeviceInfo& deviceAt(int deviceIndex) {
  return kDevices[static_cast<std::size_t>(deviceIndex)];
}

uint16_t serialNumberOf(int deviceIndex) {
  return static_cast<uint16_t>(kFirstSerial + static_cast<uint16_t>(deviceIndex));
}

int netIndexOf(int32_t netNumber) {
  for (int i = 0; i < kNetCount; ++i) {
    if (kNets[static_cast<std::size_t>(i)].netNumber == netNumber) {
      return i;
    }
  }
  return -1;
}

int32_t netNumberAt(int netIndex) {
  return validNetIndex(netIndex) ? kNets[static_cast<std::size_t>(netIndex)].netNumber : -1;
}

int deviceOfNet(int netIndex) {
  return validNetIndex(netIndex) ? kNets[static_cast<std::size_t>(netIndex)].device : -1;
}

int positionInDevice(int netIndex) {
  return validNetIndex(netIndex) ? kNets[static_cast<std::size_t>(netIndex)].position : -1;
}

// The range check must come first, as deviceOfNet gives -1 for a bad index.
bool isKLineNet(int netIndex) {
  return validNetIndex(netIndex) && kDevices[static_cast<std::size_t>(deviceOfNet(netIndex))].kLine;
}

// A device can answer to two numbers: nets 72 to 75 give 24 and 25, both FENRA_1.
int deviceByNumber(uint32_t deviceNumber) {
  for (const NetEntry& net : kNets) {
    if (static_cast<uint32_t>(net.netNumber) / 3 == deviceNumber) {
      return net.device;
    }
  }
  return -1;
}

}  // namespace Vel::Sim
