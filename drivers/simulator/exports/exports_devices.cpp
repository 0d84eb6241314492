// The simulated devices: list, serial numbers, EEPROM, firmware and virtual nets.
#include "devices/devices.h"
#include "devices/firmware.h"
#include "handles/handle_call.h"
#include "kit/arguments.h"
#include "kit/exports.h"
#include "nets/nets.h"
#include "parts/eeprom.h"

using namespace Vel;
using namespace Vel::Sim;

extern "C" {

int32_t VEL_STDCALL canGetNumberOfConnectedDevices(int32_t* count) {
  if (const int32_t status = Kit::Arguments::canGetNumberOfConnectedDevices(count);
      status != CAN_SUCCESS) {
    return status;
  }
  *count = kDeviceCount;
  return CAN_SUCCESS;
}

// Writes exactly as many records as canGetNumberOfConnectedDevices counts: the set is fixed.
int32_t VEL_STDCALL canGetDeviceList(T_DeviceList* devices) {
  if (const int32_t status = Kit::Arguments::canGetDeviceList(devices); status != CAN_SUCCESS) {
    return status;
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
  if (const int32_t status = Kit::Arguments::canGetHWSerialNumber(part1, part2);
      status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    const uint16_t serial = serialNumberOf(call.device());
    *part1 = serial >> 8U;
    *part2 = serial & 0xFFU;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canGetEepromAccess(void* handle, uint32_t area, uint32_t* key) {
  if (const int32_t status = Kit::Arguments::canGetEepromAccess(key); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    return grantEepromAccess(call.bus.devices[call.device()].eeprom, call.id, area,
                             serialNumberOf(call.device()), key);
  });
}

int32_t VEL_STDCALL canReadEeprom(void* handle, int32_t address, int32_t quantity,
                                  uint8_t* buffer) {
  if (const int32_t status = Kit::Arguments::eepromTransfer(address, quantity, buffer);
      status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    return readEeprom(call.bus.devices[call.device()].eeprom, call.id, address, quantity, buffer);
  });
}

int32_t VEL_STDCALL canWriteEeprom(void* handle, int32_t address, int32_t quantity,
                                   const uint8_t* buffer) {
  if (const int32_t status = Kit::Arguments::eepromTransfer(address, quantity, buffer);
      status != CAN_SUCCESS) {
    return status;
  }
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
  if (const int32_t status = Kit::Arguments::canFlashDevice(fileName); status != CAN_SUCCESS) {
    return status;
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
