// Devices are the mapped interfaces; what SocketCAN has no means for (EEPROM, firmware, joined
// nets) is not supported.
#include <net/if.h>

#include <atomic>
#include <string>

#include "abi/net_table.h"
#include "config/settings.h"
#include "handles/handle_call.h"
#include "handles/handle_table.h"
#include "kit/arguments.h"
#include "kit/exports.h"
#include "nets/nets.h"

using namespace Vel;
using namespace Vel::SocketCan;

namespace {

// Status word of a device record.
constexpr uint32_t kPresent = 0x1;
constexpr uint32_t kInUse = 0x2;
// Feature word: CAN, and the device's number of nets in bits 8 to 11.
constexpr uint32_t kFeatureCan = 0x1;
constexpr unsigned kNetCountShift = 8;

// The device records that canGetNumberOfConnectedDevices counted last: canGetDeviceList writes
// no more than that, so an interface that appears in between cannot overrun the caller's
// buffer. Before any count, every device of the table may come.
std::atomic<int> lastCounted{static_cast<int>(Abi::kDevices.size())};

// A device is there when an interface that carries one of its nets exists.
bool devicePresent(const NetMap& map, const Abi::DeviceEntry& device) {
  for (int position = 0; position < device.netCount; ++position) {
    const std::string& interface =
        map.interfaces[static_cast<size_t>(Abi::findNet(device.firstNet + position)->index)];
    if (!interface.empty() && if_nametoindex(interface.c_str()) != 0) {
      return true;
    }
  }
  return false;
}

bool deviceInUse(const Abi::DeviceEntry& device) {
  for (int position = 0; position < device.netCount; ++position) {
    if (openOnNet(Abi::findNet(device.firstNet + position)->index) > 0) {
      return true;
    }
  }
  return false;
}

template <typename Visit>
int32_t forEachPresentDevice(Visit visit) {
  const NetMap* map = nullptr;
  if (const int32_t status = processNetMap(map); status != CAN_SUCCESS) {
    return status;
  }
  for (const Abi::DeviceEntry& device : Abi::kDevices) {
    if (device.kind == Abi::NetKind::Can && devicePresent(*map, device)) {
      if (!visit(device)) {
        break;
      }
    }
  }
  return CAN_SUCCESS;
}

}  // namespace

extern "C" {

int32_t VEL_STDCALL canGetNumberOfConnectedDevices(int32_t* count) {
  if (const int32_t status = Kit::Arguments::canGetNumberOfConnectedDevices(count);
      status != CAN_SUCCESS) {
    return status;
  }
  int found = 0;
  const int32_t status = forEachPresentDevice([&](const Abi::DeviceEntry&) {
    ++found;
    return true;
  });
  if (status == CAN_SUCCESS) {
    lastCounted.store(found);
    *count = found;
  }
  return status;
}

int32_t VEL_STDCALL canGetDeviceList(T_DeviceList* devices) {
  if (const int32_t status = Kit::Arguments::canGetDeviceList(devices); status != CAN_SUCCESS) {
    return status;
  }
  const int room = lastCounted.load();
  int written = 0;
  return forEachPresentDevice([&](const Abi::DeviceEntry& device) {
    if (written >= room) {
      return false;
    }
    T_DeviceList record{};
    record.netNumber = static_cast<uint32_t>(device.firstNet);
    device.name.copy(record.name, Abi::kMaxDeviceNameLength);
    record.status = kPresent | (deviceInUse(device) ? kInUse : 0U);
    record.features = kFeatureCan | static_cast<uint32_t>(device.netCount) << kNetCountShift;
    devices[written++] = record;
    return true;
  });
}

// An interface has no serial number the kernel would tell; an interface index (as `ip link`
// shows it) tells the interfaces of the machine apart, so it stands in: the index of the
// interface of the device's first net that has one, so that the nets of a device share it; its
// high byte in the first part, its low byte in the second, as 16-bit serial numbers go.
int32_t VEL_STDCALL canGetHWSerialNumber(void* handle, uint32_t* part1, uint32_t* part2) {
  if (const int32_t status = Kit::Arguments::canGetHWSerialNumber(part1, part2);
      status != CAN_SUCCESS) {
    return status;
  }
  return withHandleUnlocked(handle, [&](Handle& h) -> int32_t {
    const NetMap* map = nullptr;
    if (const int32_t status = processNetMap(map); status != CAN_SUCCESS) {
      return status;
    }
    const Abi::DeviceEntry& device = Abi::deviceOf(netAt(h.netIndex));
    unsigned index = static_cast<unsigned>(h.ifindex);
    for (int position = 0; position < device.netCount; ++position) {
      const std::string& interface =
          map->interfaces[static_cast<size_t>(Abi::findNet(device.firstNet + position)->index)];
      const unsigned found = interface.empty() ? 0 : if_nametoindex(interface.c_str());
      if (found != 0) {
        index = found;
        break;
      }
    }
    const auto serial = static_cast<uint16_t>(index);
    *part1 = serial >> 8U;
    *part2 = serial & 0xFFU;
    return CAN_SUCCESS;
  });
}

// The arguments are checked before anything else, as everywhere.
int32_t VEL_STDCALL canGetEepromAccess(void* handle, uint32_t area, uint32_t* key) {
  static_cast<void>(area);
  if (const int32_t status = Kit::Arguments::canGetEepromAccess(key); status != CAN_SUCCESS) {
    return status;
  }
  return withHandleUnlocked(handle, [](Handle&) -> int32_t { return CAN_NOT_SUPPORTED; });
}

int32_t VEL_STDCALL canReadEeprom(void* handle, int32_t address, int32_t quantity,
                                  uint8_t* buffer) {
  if (const int32_t status = Kit::Arguments::eepromTransfer(address, quantity, buffer);
      status != CAN_SUCCESS) {
    return status;
  }
  return withHandleUnlocked(handle, [](Handle&) -> int32_t { return CAN_NOT_SUPPORTED; });
}

int32_t VEL_STDCALL canWriteEeprom(void* handle, int32_t address, int32_t quantity,
                                   const uint8_t* buffer) {
  if (const int32_t status = Kit::Arguments::eepromTransfer(address, quantity, buffer);
      status != CAN_SUCCESS) {
    return status;
  }
  return withHandleUnlocked(handle, [](Handle&) -> int32_t { return CAN_NOT_SUPPORTED; });
}

int32_t VEL_STDCALL canCloseEepromAccess(void* handle) {
  return withHandleUnlocked(handle, [](Handle&) -> int32_t { return CAN_NOT_SUPPORTED; });
}

int32_t VEL_STDCALL canFlashDevice(uint32_t device, const char* fileName) {
  if (const int32_t status = Kit::Arguments::canFlashDevice(fileName); status != CAN_SUCCESS) {
    return status;
  }
  if (Abi::findDeviceByNumber(device) == nullptr) {
    return CAN_HARDWARE_NOT_FOUND;
  }
  return CAN_NOT_SUPPORTED;
}

// Joining nets would need a gateway between interfaces (cangw), which is the system's to set up.
int32_t VEL_STDCALL canSetVirtual(int32_t physNet, int32_t virtNet, int32_t mode) {
  static_cast<void>(mode);
  if (netIndexOf(physNet) < 0 || netIndexOf(virtNet) < 0) {
    return CAN_INVALID_NETNUMBER;
  }
  return CAN_NOT_SUPPORTED;
}

}  // extern "C"
