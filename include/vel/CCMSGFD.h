#pragma once

/// \file
/// CCMSGFD, one CAN or CAN FD frame.

#include <cstdint>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

/// \brief One frame of the FD operations of CCanChannel: a CAN FD frame of up to 64 data bytes
/// with its bit-rate switch and error state indicator, or a classic frame.
///
/// A new message has every value 0, a classic data frame. The setters take any value; the
/// channel checks a message when it is sent (CCanChannel::CanSendFd() says what it refuses).
/// All 64 data bytes always travel, whatever Len says. A reception overwrites every value, the
/// time stamp included; a transmission sends everything but Esi, MsgLost and Tstamp.
class VEL_API CCMSGFD {
 public:
  /// A message with every value 0.
  CCMSGFD() = default;

  /// \return the CAN identifier: 11 bits for a standard frame, 29 for an extended one
  uint32_t get_Id() const { return m_ulId; }
  /// \param ulId the CAN identifier; whether it fits its kind is the driver's to check
  void set_Id(uint32_t ulId) { m_ulId = ulId; }
  /// \return the number of data bytes: 0 to 8, 12, 16, 20, 24, 32, 48 or 64 for an FD frame,
  ///   0 to 8 for a classic one
  uint8_t get_Len() const { return m_byLen; }
  /// \param byLen the number of data bytes; for a classic remote frame the length it asks for
  void set_Len(uint8_t byLen) { m_byLen = byLen; }
  /// \return non-zero for an extended (29-bit) identifier, 0 for a standard one
  uint8_t get_Extended() const { return m_byExtended; }
  /// \param byExtended 1 for an extended (29-bit) identifier, 0 for a standard one
  void set_Extended(uint8_t byExtended) { m_byExtended = byExtended; }
  /// \return non-zero for a remote frame, 0 for a data frame; FD frames are data frames
  uint8_t get_Remote() const { return m_byRemote; }
  /// \param byRemote 1 for a remote frame (classic frames only), 0 for a data frame
  void set_Remote(uint8_t byRemote) { m_byRemote = byRemote; }
  /// \return non-zero for an FD frame, 0 for a classic one
  uint8_t get_Fd() const { return m_byFd; }
  /// \param byFd 1 for an FD frame, 0 for a classic one
  void set_Fd(uint8_t byFd) { m_byFd = byFd; }
  /// \return non-zero when the frame's data phase ran at the data bit rate (bit-rate switch)
  uint8_t get_Brs() const { return m_byBrs; }
  /// \param byBrs 1 to send the data phase at the data bit rate (FD frames only), 0 to send
  ///   the whole frame at the nominal rate
  void set_Brs(uint8_t byBrs) { m_byBrs = byBrs; }
  /// \return the error state indicator of a received FD frame: non-zero when its sender was
  ///   error passive
  uint8_t get_Esi() const { return m_byEsi; }
  /// \param byEsi the error state indicator; a transmission does not send it, the controller
  ///   sets it
  void set_Esi(uint8_t byEsi) { m_byEsi = byEsi; }
  /// \return how many messages the driver lost before this one (a receiver that fell behind);
  ///   the simulator gives 255 for 255 or more. 0 when none were lost.
  uint8_t get_MsgLost() const { return m_byMsgLost; }
  /// \param ucMsgLost the lost-message count; a transmission does not send it
  void set_MsgLost(uint8_t ucMsgLost) { m_byMsgLost = ucMsgLost; }
  /// \return the driver's time stamp of a received message, in the driver's units (on the
  ///   simulator the low 32 bits of its bus time in microseconds, as
  ///   CCanChannel::CanSetDriverTimestamps() gives them for CCMSG)
  uint32_t get_Tstamp() const { return m_ulTstamp; }
  /// \param ulTstamp a time stamp; a transmission does not send it, a reception overwrites it
  void set_Tstamp(uint32_t ulTstamp) { m_ulTstamp = ulTstamp; }

  /// \param usNumber the byte's index, 0 to 63
  /// \return the data byte at that index
  /// \throws char* "IndexOutOfBoundException" for an index of 64 or more
  uint8_t get_Data(uint16_t usNumber) const {
    if (usNumber >= sizeof m_abyData) throwGetDataIndex();
    return m_abyData[usNumber];
  }
  /// \param usNumber the byte's index, 0 to 63
  /// \param ucDatabyte the data byte
  /// \throws char* "IndexOutOfBound" for an index of 64 or more; no byte changes
  void set_Data(uint16_t usNumber, uint8_t ucDatabyte) {
    if (usNumber >= sizeof m_abyData) throwSetDataIndex();
    m_abyData[usNumber] = ucDatabyte;
  }

 private:
  [[noreturn]] static void throwGetDataIndex();
  [[noreturn]] static void throwSetDataIndex();

  uint32_t m_ulId = 0;
  uint8_t m_byLen = 0;
  uint8_t m_byExtended = 0;
  uint8_t m_byRemote = 0;
  uint8_t m_byFd = 0;
  uint8_t m_byBrs = 0;
  uint8_t m_byEsi = 0;
  uint8_t m_byMsgLost = 0;
  uint8_t m_abyData[64] = {};
  uint32_t m_ulTstamp = 0;
};

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
