#include <algorithm>
#include <string>

#include "types/conversions.h"

namespace Vel::Types {

std::shared_ptr<CDevice> fromRecord(const T_DeviceList& record) {
  auto device = std::make_shared<CDevice>();
  device->set_Features(record.features);
  // A name that fills all 20 bytes has no terminator; it must not run into the status word.
  const char* const nameEnd = std::find(record.name, record.name + kDeviceNameBytes, '\0');
  device->set_Name(std::string(record.name, nameEnd));  // 8-bit bytes as the driver gave them
  device->set_NetNumber(record.netNumber);
  device->set_Status(record.status);
  return device;
}

}  // namespace Vel::Types
