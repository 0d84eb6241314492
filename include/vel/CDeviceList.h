#pragma once

/// \file
/// CDeviceList, the devices connected to the driver.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "CDevice.h"
#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

/// \brief The devices connected to the driver, in the driver's order, as
/// CCanChannel::CanGetDeviceList() fills it.
///
/// Entries are shared, not copied: a device obtained from the list stays valid and keeps its
/// values after Clear() or a refill, and a change made through one holder shows through the
/// other.
class VEL_API CDeviceList {
 public:
  /// An empty list.
  CDeviceList() = default;

  /// \return the number of devices in the list
  uint32_t get_Count() const { return static_cast<uint32_t>(m_arrDatasets.size()); }

  /// \param usIndex the position, from 0; only the first 65536 entries can be reached
  /// \return the device at that position, the very object the list holds
  /// \throws std::out_of_range for a position not below get_Count()
  std::shared_ptr<CDevice> get_GetDevice(uint16_t usIndex) const;

  /// Removes every entry; devices obtained before stay valid.
  void Clear() { m_arrDatasets.clear(); }
  /// \param device appended at the end, shared and not copied; the same device may be added
  ///   more than once
  void AddDevice(std::shared_ptr<CDevice> device) { m_arrDatasets.push_back(std::move(device)); }

 private:
  std::vector<std::shared_ptr<CDevice>> m_arrDatasets;
};

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
