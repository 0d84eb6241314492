#include <cstddef>
#include <memory>
#include <new>

#include <vel/CCanChannel.h>
#include "channel/channel_status.h"
#include "channel/device_records.h"
#include "driver/entry_points.h"
#include "types/conversions.h"

namespace Vel::VelAPI_Interface {

using namespace VelAPI_InterfaceTypes;

namespace {

// The net numbers come in blocks of three per device.
constexpr int32_t kNetsPerDevice = 3;

// Zeroed, so that no device is ever made from bytes the driver did not write; null when the
// room cannot be obtained. The count is bounded first, so the byte count cannot wrap.
std::unique_ptr<T_DeviceList[]> deviceRecordBuffer(uint32_t count) {
  if (count > kMaxDeviceRecords) {
    return nullptr;
  }
  const std::size_t records = std::size_t{count} + kSpareDeviceRecords;
  return std::unique_ptr<T_DeviceList[]>(new (std::nothrow) T_DeviceList[records]());
}

// Only the low byte of each part belongs to the serial number.
uint32_t serialNumberOf(uint32_t firstPart, uint32_t secondPart) {
  return (firstPart & 0xFFu) << 8 | (secondPart & 0xFFu);
}

}  // namespace

eErrorCodesCanChannel CCanChannel::CanGetNumberOfConnectedDevices(uint32_t* puiNumberOfDevices) {
  // Same width, so the driver fills the caller's variable directly.
  return channelStatus(
      Driver::lpfncanGetNumberOfConnectedDevices(reinterpret_cast<int32_t*>(puiNumberOfDevices)));
}

eErrorCodesCanChannel CCanChannel::CanGetDeviceList(CDeviceList& devicelist) {
  // A failed count leaves 0 here, and the listing goes on with no record to read.
  int32_t driverCount = 0;
  Driver::lpfncanGetNumberOfConnectedDevices(&driverCount);
  const auto count = static_cast<uint32_t>(driverCount);

  const auto records = deviceRecordBuffer(count);
  if (!records) {
    return CAN_NO_MEMORY_AVAILABLE;
  }
  const int32_t status = Driver::lpfncanGetDeviceList(records.get());
  devicelist.Clear();
  if (status != 0) {
    return channelStatus(status);
  }
  try {
    for (uint32_t k = 0; k < count; ++k) {
      devicelist.AddDevice(Types::fromRecord(records[k]));
    }
  } catch (const std::bad_alloc&) {
    devicelist.Clear();  // a partial list would pass for the whole one
    return CAN_NO_MEMORY_AVAILABLE;
  }
  return CAN_SUCCESS;
}

eErrorCodesCanChannel CCanChannel::CanGetHwSerialNumber(uint32_t* uiHardwareSerialnumber) {
  if (uiHardwareSerialnumber == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  uint32_t firstPart = 0;
  uint32_t secondPart = 0;
  const int32_t status = Driver::lpfncanGetHwSerialNumber(m_vpHandle, &firstPart, &secondPart);
  // Written whatever the status; the caller trusts it only after status 0.
  *uiHardwareSerialnumber = serialNumberOf(firstPart, secondPart);
  return channelStatus(status);
}

eErrorCodesCanChannel CCanChannel::CanGetEepromAccess(uint32_t uiEepromArea, uint32_t* pulKey) {
  return channelStatus(Driver::lpfncanGetEepromAccess(m_vpHandle, uiEepromArea, pulKey));
}

eErrorCodesCanChannel CCanChannel::CanReadEeprom(uint32_t uiAddress, uint32_t ulQuantity,
                                                 uint8_t* pucValue) {
  return channelStatus(Driver::lpfncanReadEeprom(m_vpHandle, static_cast<int32_t>(uiAddress),
                                                 static_cast<int32_t>(ulQuantity), pucValue));
}

eErrorCodesCanChannel CCanChannel::CanWriteEeprom(uint32_t uiAddress, uint32_t ulQuantity,
                                                  const uint8_t* pucValue) {
  return channelStatus(Driver::lpfncanWriteEeprom(m_vpHandle, static_cast<int32_t>(uiAddress),
                                                  static_cast<int32_t>(ulQuantity), pucValue));
}

eErrorCodesCanChannel CCanChannel::CanCloseEepromAccess() {
  return channelStatus(Driver::lpfncanCloseEepromAccess(m_vpHandle));
}

eErrorCodesCanChannel CCanChannel::CanFlashDevice(const std::string& strFilename) {
  // Needs no open channel: the device follows from the net of the last CanOpen, 0 if none.
  const auto device = static_cast<uint32_t>(m_lNetNumber / kNetsPerDevice);
  return channelStatus(Driver::lpfncanFlashDevice(device, strFilename.c_str()));
}

eErrorCodesCanChannel CCanChannel::CanSetVirtual(uint32_t ulPhysNet, uint32_t ulVirtNet,
                                                 uint32_t ulMode) {
  return channelStatus(Driver::lpfncanSetVirtual(static_cast<int32_t>(ulPhysNet),
                                                 static_cast<int32_t>(ulVirtNet),
                                                 static_cast<int32_t>(ulMode)));
}

eErrorCodesCanChannel CCanChannel::CreateCustomSharedMemory(const std::string& strSharedMemoryName,
                                                            uint32_t uiMaxSizeHigh,
                                                            uint32_t uiMaxSizeLow,
                                                            uint32_t uiProtect) {
  return channelStatus(Driver::lpfncreateCustomSharedMemory(
      strSharedMemoryName.c_str(), uiMaxSizeHigh, uiMaxSizeLow, uiProtect));
}

eErrorCodesCanChannel CCanChannel::CanAPIStartApplication() {
  constexpr int32_t kStartArgument = 0;  // the only value the driver is ever given
  return channelStatus(Driver::lpfncanAPIStartApplication(kStartArgument));
}

}  // namespace Vel::VelAPI_Interface
