#pragma once

#include <cstdint>
#include <string>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

// One device connected to the driver. The status and feature words are the driver's own.
class VEL_API CDevice {
 public:
  CDevice() = default;

  uint32_t get_NetNumber() const { return m_uiNetNumber; }
  void set_NetNumber(uint32_t uiNetNumber) { m_uiNetNumber = uiNetNumber; }
  std::string get_Name() const { return m_strName; }
  void set_Name(const std::string& strName) { m_strName = strName; }
  uint32_t get_Status() const { return m_ulStatus; }
  void set_Status(uint32_t ulStatus) { m_ulStatus = ulStatus; }
  uint32_t get_Features() const { return m_ulFeatures; }
  void set_Features(uint32_t ulFeatures) { m_ulFeatures = ulFeatures; }

 private:
  uint32_t m_uiNetNumber = 0;
  std::string m_strName;
  uint32_t m_ulStatus = 0;
  uint32_t m_ulFeatures = 0;
  [[maybe_unused]] int32_t alReserved[18] = {};  // no property; nothing reads or writes it
};

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
