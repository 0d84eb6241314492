#pragma once

#include <cstdint>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

// One CAN message as the application sees it. Values pass to and from the driver unchanged:
// Len may exceed 8 and all eight data bytes always travel, whatever Len says.
class VEL_API CCMSG {
 public:
  CCMSG() = default;

  uint32_t get_Id() const { return m_lId; }
  void set_Id(uint32_t lId) { m_lId = lId; }
  uint8_t get_Len() const { return m_byLen; }
  void set_Len(uint8_t byLen) { m_byLen = byLen; }
  uint8_t get_MsgLost() const { return m_byMsgLost; }
  void set_MsgLost(uint8_t ucMsgLost) { m_byMsgLost = ucMsgLost; }
  uint8_t get_Extended() const { return m_byExtended; }
  void set_Extended(uint8_t byExtended) { m_byExtended = byExtended; }
  uint8_t get_Remote() const { return m_byRemote; }
  void set_Remote(uint8_t byRemote) { m_byRemote = byRemote; }
  uint32_t get_Tstamp() const { return m_ulTstamp; }
  void set_Tstamp(uint32_t ulTstamp) { m_ulTstamp = ulTstamp; }

  // Data bytes 0 to 7. A larger index throws char* "IndexOutOfBoundException" (get) or
  // "IndexOutOfBound" (set) and changes nothing. Defined here so that a conversion of a whole
  // message compiles to a few moves instead of eight calls; only the throw is out of line.
  uint8_t get_Data(uint16_t usNumber) const {
    if (usNumber >= sizeof m_abyData) throwGetDataIndex();
    return m_abyData[usNumber];
  }
  void set_Data(uint16_t usNumber, uint8_t ucDatabyte) {
    if (usNumber >= sizeof m_abyData) throwSetDataIndex();
    m_abyData[usNumber] = ucDatabyte;
  }

 private:
  [[noreturn]] static void throwGetDataIndex();
  [[noreturn]] static void throwSetDataIndex();

  uint32_t m_lId = 0;
  uint8_t m_byLen = 0;
  uint8_t m_byMsgLost = 0;
  uint8_t m_byExtended = 0;
  uint8_t m_byRemote = 0;
  uint8_t m_abyData[8] = {};
  uint32_t m_ulTstamp = 0;
};

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
