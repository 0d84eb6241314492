#pragma once

#include <cstdint>

#include <vel/Enumerations.h>

namespace Vel::VelAPI_Interface {

// The driver's status reaches the caller unchanged, also a value that no enumerator names.
inline VelAPI_InterfaceTypes::eErrorCodesCanChannel channelStatus(int32_t driverStatus) {
  return static_cast<VelAPI_InterfaceTypes::eErrorCodesCanChannel>(driverStatus);
}

}  // namespace Vel::VelAPI_Interface
