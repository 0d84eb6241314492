// The simulated devices: list, serial numbers, EEPROM, firmware and virtual nets.
#include <cstring>

#include "eeprom.h"
#include "export_calls.h"
#include "firmware.h"
#include "kit/exports.h"
#include "net_ops.h"

using namespace Vel;
using namespace Vel::Sim;

namespace {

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
// Serial numbers count up in list order.
constexpr uint16_t kFirstSerial = 41001;

uint16_t serialNumberOf(int device) {
  return static_cast<uint16_t>(kFirstSerial + static_cast<uint16_t>(device));
}

bool deviceInUse(const BusMemory& bus, int device) {
  for (const HandleSlot& slot : bus.slots) {
    if (slot.state == kSlotOpen && deviceOfNet(slot.netIndex) == device) {
      return true;
    }
  }
  return false;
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

}  // namespace

extern "C" {

int32_t VEL_STDCALL canGetNumberOfConnectedDevices(int32_t* count) {
  if (count == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  *count = kDeviceCount;
  return CAN_SUCCESS;
}

// Writes exactly as many records as canGetNumberOfConnectedDevices counts: the set is fixed.
int32_t VEL_STDCALL canGetDeviceList(T_DeviceList* devices) {
  if (devices == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  return withBus([&](BusCall& call) {
    for (int device = 0; device < kDeviceCount; ++device) {
      devices[device] = deviceRecord(call.bus, device);
    }
    return CAN_SUCCESS;
  });
}

// The serial number is 16 bits: its high byte in the first part, its low byte in the second.
int32_t VEL_STDCALL canGetHWSerialNumber(void* handle, uint32_t* part1, uint32_t* part2) {
  if (part1 == nullptr || part2 == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  return withHandle(handle, [&](HandleCall& call) {
    const uint16_t serial = serialNumberOf(call.device());
    *part1 = serial >> 8U;
    *part2 = serial & 0xFFU;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canGetEepromAccess(void* handle, uint32_t area, uint32_t* key) {
  return withHandle(handle, [&](HandleCall& call) {
    return grantEepromAccess(call.bus.devices[call.device()].eeprom, call.id, area,
                             serialNumberOf(call.device()), key);
  });
}

int32_t VEL_STDCALL canReadEeprom(void* handle, int32_t address, int32_t quantity,
                                  uint8_t* buffer) {
  return withHandle(handle, [&](HandleCall& call) {
    return readEeprom(call.bus.devices[call.device()].eeprom, call.id, address, quantity, buffer);
  });
}

int32_t VEL_STDCALL canWriteEeprom(void* handle, int32_t address, int32_t quantity,
                                   const uint8_t* buffer) {
  return withHandle(handle, [&](HandleCall& call) {
    return writeEeprom(call.bus.devices[call.device()].eeprom, call.id, address, quantity, buffer);
  });
}

int32_t VEL_STDCALL canCloseEepromAccess(void* handle) {
  return withHandle(handle, [](HandleCall& call) {
    return closeEepromAccess(call.bus.devices[call.device()].eeprom, call.id);
  });
}

// A good image becomes the device's firmware: canStatus reports its revision from then on.
int32_t VEL_STDCALL canFlashDevice(uint32_t device, const char* fileName) {
  if (fileName == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  const Abi::DeviceEntry* found = Abi::findDeviceByNumber(device);
  if (found == nullptr) {
    return CAN_HARDWARE_NOT_FOUND;
  }
  const int index = found->index;
  uint16_t revision = 0;
  const int32_t status = checkFirmwareFile(fileName, revision);
  if (status != CAN_SUCCESS) {
    return status;
  }
  return withBus([&](BusCall& call) {
    call.bus.devices[index].firmwareRevision = revision;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canSetVirtual(int32_t physNet, int32_t virtNet, int32_t mode) {
  return withBus(
      [&](BusCall& call) { return setVirtualNet(call.bus, physNet, virtNet, mode, call.wakes); });
}

}  // extern "C"
