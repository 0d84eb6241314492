#pragma once

/// \file
/// CDevice, one device connected to the driver.

#include <cstdint>
#include <string>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

/// \brief One device connected to the driver, as CCanChannel::CanGetDeviceList() lists it.
///
/// The values are copied from the driver unchanged; the status and feature words are the
/// driver's own.
class VEL_API CDevice {
 public:
  /// Numbers 0, the name empty.
  CDevice() = default;

  /// \return the device's net number as the driver reports it (on the simulator the device's first
  /// net)
  uint32_t get_NetNumber() const { return m_uiNetNumber; }
  /// \param uiNetNumber the value for get_NetNumber() to return; stored as it is
  void set_NetNumber(uint32_t uiNetNumber) { m_uiNetNumber = uiNetNumber; }
  /// \return the device's name, at most 20 characters, bytes as the driver gave them
  std::string get_Name() const { return m_strName; }
  /// \param strName the value for get_Name() to return; stored as it is
  void set_Name(const std::string& strName) { m_strName = strName; }
  /// \return the device's status word, the driver's (on the simulator bit 0 present, bit 1 in use
  /// while a channel is open on one of its nets)
  uint32_t get_Status() const { return m_ulStatus; }
  /// \param ulStatus the value for get_Status() to return; stored as it is
  void set_Status(uint32_t ulStatus) { m_ulStatus = ulStatus; }
  /// \return the device's feature word, the driver's (on the simulator bit 0 CAN, bit 1 K-Line, bit
  /// 2 EEPROM, bit 3 firmware update, bit 4 level histogram, bits 8 to 11 the number of nets)
  uint32_t get_Features() const { return m_ulFeatures; }
  /// \param ulFeatures the value for get_Features() to return; stored as it is
  void set_Features(uint32_t ulFeatures) { m_ulFeatures = ulFeatures; }

 private:
  uint32_t m_uiNetNumber = 0;
  std::string m_strName;
  uint32_t m_ulStatus = 0;
  uint32_t m_ulFeatures = 0;
  [[maybe_unused]] int32_t alReserved[18] = {};  // no property; nothing reads or writes it
};

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
