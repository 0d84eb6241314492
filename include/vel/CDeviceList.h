#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "CDevice.h"
#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

// The devices in the driver's order. Entries are shared, not copied: a device obtained from the
// list stays valid and keeps its values after Clear or a refill.
class VEL_API CDeviceList {
 public:
  CDeviceList() = default;

  uint32_t get_Count() const { return static_cast<uint32_t>(m_arrDatasets.size()); }

  // Throws std::out_of_range for a position not below get_Count().
  std::shared_ptr<CDevice> get_GetDevice(uint16_t usIndex) const;

  void Clear() { m_arrDatasets.clear(); }
  void AddDevice(std::shared_ptr<CDevice> device) { m_arrDatasets.push_back(std::move(device)); }

 private:
  std::vector<std::shared_ptr<CDevice>> m_arrDatasets;
};

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
