#pragma once

/// \file
/// CStatusData, the revisions, board and bus status of a channel.

#include <cstdint>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

/// \brief The revisions, board and bus status of a channel, copied from the driver unchanged.
///
/// Filled by CCanChannel::CanStatus(). Revisions are the driver's 16-bit words; the simulator
/// writes revision 1.0 as 0x0100.
class VEL_API CStatusData {
 public:
  /// Every value 0.
  CStatusData() = default;

  /// \return the hardware revision (0x0100, 1.0, on the simulator)
  uint16_t get_HwRev() const { return m_usHwRev; }
  /// \param usHwRev the value for get_HwRev() to return; stored as it is
  void set_HwRev(uint16_t usHwRev) { m_usHwRev = usHwRev; }
  /// \return the firmware revision (on the simulator 0x0100 until an image is flashed, then the
  /// image's)
  uint16_t get_FwRev() const { return m_usFwRev; }
  /// \param usFwRev the value for get_FwRev() to return; stored as it is
  void set_FwRev(uint16_t usFwRev) { m_usFwRev = usFwRev; }
  /// \return the revision of the device driver
  uint16_t get_DriverRevision() const { return m_usDriverRevision; }
  /// \param usDriverRevision the value for get_DriverRevision() to return; stored as it is
  void set_DriverRevision(uint16_t usDriverRevision) { m_usDriverRevision = usDriverRevision; }
  /// \return the revision of the driver library VELDRV32.dll
  uint16_t get_DllRevision() const { return m_usDllRevision; }
  /// \param usDllRevision the value for get_DllRevision() to return; stored as it is
  void set_DllRevision(uint16_t usDllRevision) { m_usDllRevision = usDllRevision; }
  /// \return the board status word, the driver's
  uint32_t get_BoardStatus() const { return m_ulBoardStatus; }
  /// \param ulBoardStatus the value for get_BoardStatus() to return; stored as it is
  void set_BoardStatus(uint32_t ulBoardStatus) { m_ulBoardStatus = ulBoardStatus; }
  /// \return the board identifier (on the simulator the device's position in the device list)
  uint8_t get_BoardId() const { return m_byBoardId; }
  /// \param byBoardId the value for get_BoardId() to return; stored as it is
  void set_BoardId(uint8_t byBoardId) { m_byBoardId = byBoardId; }
  /// \return the bus-off events counted
  uint16_t get_BusOffCounter() const { return m_usBusOffCounter; }
  /// \param usBusOffCounter the value for get_BusOffCounter() to return; stored as it is
  void set_BusOffCounter(uint16_t usBusOffCounter) { m_usBusOffCounter = usBusOffCounter; }
  /// \return the error flag word (on the simulator non-zero while the channel's rate differs from
  /// the net's)
  uint16_t get_ErrorFlag() const { return m_usErrorFlag; }
  /// \param usErrorFlag the value for get_ErrorFlag() to return; stored as it is
  void set_ErrorFlag(uint16_t usErrorFlag) { m_usErrorFlag = usErrorFlag; }
  /// \return the error frames counted
  uint16_t get_ErrorFrameCounter() const { return m_usErrorFrameCounter; }
  /// \param usErrorFrameCounter the value for get_ErrorFrameCounter() to return; stored as it is
  void set_ErrorFrameCounter(uint16_t usErrorFrameCounter) {
    m_usErrorFrameCounter = usErrorFrameCounter;
  }
  /// \return the driver's net counter
  uint16_t get_NetCounter() const { return m_usNetCounter; }
  /// \param usNetCounter the value for get_NetCounter() to return; stored as it is
  void set_NetCounter(uint16_t usNetCounter) { m_usNetCounter = usNetCounter; }
  /// \return the baud rate as the driver reports it: on the simulator the channel's eBaudrates
  /// value, a CAN code or a K-Line rate; the only signed value of the record
  int32_t get_Baud() const { return m_lBaud; }
  /// \param lBaud the value for get_Baud() to return; stored as it is
  void set_Baud(int32_t lBaud) { m_lBaud = lBaud; }
  /// \return the revision of the board's programmable logic (EPLD)
  uint32_t get_EpldRev() const { return m_uiEpldRev; }
  /// \param uiEpldRev the value for get_EpldRev() to return; stored as it is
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
