#include "devices/devices.h"

#include <algorithm>

#include "nets/nets.h"
#include "segment/corrupt.h"
#include "segment/segment.h"

namespace Vel::Sim {

namespace {

constexpr uint16_t kFirstSerial = 41001;
// Status word of a device record.
constexpr uint32_t kPresent = 0x1;
constexpr uint32_t kInUse = 0x2;
// Feature word: what the device offers, and its number of nets in bits 8 to 11.
constexpr uint32_t kFeatureCan = 0x1;
constexpr uint32_t kFeatureKLine = 0x2;
constexpr uint32_t kFeatureEeprom = 0x4;
constexpr uint32_t kFeatureFirmwareUpdate = 0x8;
constexpr uint32_t kFeatureLevelHistogram = 0x10;
constexpr unsigned kNetCountShift = 8;
constexpr uint32_t kMax16 = 0xFFFF;

bool deviceInUse(const BusMemory& bus, int device) {
  for (const HandleSlot& slot : bus.slots) {
    if (slot.state == kSlotOpen && deviceOfNet(netOfSlot(slot)) == device) {
      return true;
    }
  }
  return false;
}

uint16_t capped16(uint32_t value) { return static_cast<uint16_t>(std::min(value, kMax16)); }

}  // namespace

uint16_t serialNumberOf(int device) {
  return static_cast<uint16_t>(kFirstSerial + static_cast<uint16_t>(device));
}

T_DeviceList deviceRecord(const BusMemory& bus, int device) {
  const Abi::DeviceEntry& info = Abi::kDevices[static_cast<size_t>(device)];
  T_DeviceList record{};
  record.netNumber = static_cast<uint32_t>(info.firstNet);
  info.name.copy(record.name, Abi::kMaxDeviceNameLength);
  record.status = kPresent | (deviceInUse(bus, device) ? kInUse : 0U);
  record.features = (info.kind == Abi::NetKind::KLine ? kFeatureKLine : kFeatureCan) |
                    kFeatureEeprom | kFeatureFirmwareUpdate | kFeatureLevelHistogram |
                    static_cast<uint32_t>(info.netCount) << kNetCountShift;
  return record;
}

st_can_status statusRecord(const BusMemory& bus, const HandleSlot& slot) {
  const int netIndex = netOfSlot(slot);
  const NetState& net = bus.nets[netIndex];
  const int device = deviceOfNet(netIndex);
  st_can_status status{};
  status.hwRev = kHardwareRevision;
  status.fwRev = bus.devices[device].firmwareRevision;
  status.driverRevision = kSimulatorVersion;
  status.dllRevision = kSimulatorVersion;
  status.boardId = static_cast<uint8_t>(device);
  status.errorFlag = slot.baud != net.baud ? 1 : 0;
  status.errorFrameCounter = capped16(net.counters.errorFrames);
  status.netCounter = capped16(net.openHandles);
  status.baud = net.baud;
  return status;
}

st_counterdata2 counterRecord(const BusMemory& bus, const HandleSlot& slot) {
  st_counterdata2 record{};
  record.timer = static_cast<uint32_t>(busNow(bus));
  const Abi::NetEntry& net = netAt(netOfSlot(slot));
  const Abi::DeviceEntry& device = Abi::deviceOf(net);
  const int firstPosition = net.position & ~1;
  for (const Abi::CounterBlock block : {Abi::CounterBlock::First, Abi::CounterBlock::Second}) {
    const int position = firstPosition + (block == Abi::CounterBlock::Second ? 1 : 0);
    if (position < device.netCount) {
      const int pairedNet = netIndexOf(device.firstNet + position);
      Kit::fillCounterBlock(record, block, bus.nets[pairedNet].counters);
    }
  }
  return record;
}

}  // namespace Vel::Sim
