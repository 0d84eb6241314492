#pragma once

#include <cstdint>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

// Revisions, board and bus status of a channel, copied from the driver unchanged.
class VEL_API CStatusData {
 public:
  CStatusData() = default;

  uint16_t get_HwRev() const { return m_usHwRev; }
  void set_HwRev(uint16_t usHwRev) { m_usHwRev = usHwRev; }
  uint16_t get_FwRev() const { return m_usFwRev; }
  void set_FwRev(uint16_t usFwRev) { m_usFwRev = usFwRev; }
  uint16_t get_DriverRevision() const { return m_usDriverRevision; }
  void set_DriverRevision(uint16_t usDriverRevision) { m_usDriverRevision = usDriverRevision; }
  uint16_t get_DllRevision() const { return m_usDllRevision; }
  void set_DllRevision(uint16_t usDllRevision) { m_usDllRevision = usDllRevision; }
  uint32_t get_BoardStatus() const { return m_ulBoardStatus; }
  void set_BoardStatus(uint32_t ulBoardStatus) { m_ulBoardStatus = ulBoardStatus; }
  uint8_t get_BoardId() const { return m_byBoardId; }
  void set_BoardId(uint8_t byBoardId) { m_byBoardId = byBoardId; }
  uint16_t get_BusOffCounter() const { return m_usBusOffCounter; }
  void set_BusOffCounter(uint16_t usBusOffCounter) { m_usBusOffCounter = usBusOffCounter; }
  uint16_t get_ErrorFlag() const { return m_usErrorFlag; }
  void set_ErrorFlag(uint16_t usErrorFlag) { m_usErrorFlag = usErrorFlag; }
  uint16_t get_ErrorFrameCounter() const { return m_usErrorFrameCounter; }
  void set_ErrorFrameCounter(uint16_t usErrorFrameCounter) {
    m_usErrorFrameCounter = usErrorFrameCounter;
  }
  uint16_t get_NetCounter() const { return m_usNetCounter; }
  void set_NetCounter(uint16_t usNetCounter) { m_usNetCounter = usNetCounter; }
  int32_t get_Baud() const { return m_lBaud; }
  void set_Baud(int32_t lBaud) { m_lBaud = lBaud; }
  uint32_t get_EpldRev() const { return m_uiEpldRev; }
  void set_EpldRev(uint32_t uiEpldRev) { m_uiEpldRev = uiEpldRev; }

 private:
  uint16_t m_usHwRev = 0;
  uint16_t m_usFwRev = 0;
  uint16_t m_usDriverRevision = 0;
  uint16_t m_usDllRevision = 0;
  uint32_t m_ulBoardStatus = 0;
  uint8_t m_byBoardId = 0;
  uint16_t m_usBusOffCounter = 0;
  uint16_t m_usErrorFlag = 0;
  uint16_t m_usErrorFrameCounter = 0;
  uint16_t m_usNetCounter = 0;
  int32_t m_lBaud = 0;
  uint32_t m_uiEpldRev = 0;
};

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
