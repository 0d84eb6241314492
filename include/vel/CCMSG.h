#pragma once

/// \file
/// CCMSG, one CAN message.

#include <cstdint>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

/// \brief One CAN message as the application sees it: identifier, length, flags, eight data
/// bytes and a time stamp.
///
/// Values pass to and from the driver unchanged and no setter checks them: Len may exceed 8,
/// and all eight data bytes always travel, whatever Len says. A new message has every value 0.
/// A reception overwrites everything but Tstamp; a transmission sends everything but MsgLost
/// and Tstamp.
class VEL_API CCMSG {
 public:
  /// A message with every value 0.
  CCMSG() = default;

  /// \return the CAN identifier: 11 bits for a standard frame, 29 for an extended one
  uint32_t get_Id() const { return m_lId; }
  /// \param lId the CAN identifier; whether it fits its kind is the driver's to check
  void set_Id(uint32_t lId) { m_lId = lId; }
  /// \return the number of data bytes, 0 to 8 for a CAN frame
  uint8_t get_Len() const { return m_byLen; }
  /// \param byLen the number of data bytes; for a remote frame the length it asks for
  void set_Len(uint8_t byLen) { m_byLen = byLen; }
  /// \return how many messages the driver lost before this one (a receiver that fell behind);
  ///   the simulator gives 255 for 255 or more. 0 when none were lost.
  uint8_t get_MsgLost() const { return m_byMsgLost; }
  /// \param ucMsgLost the lost-message count; a transmission does not send it
  void set_MsgLost(uint8_t ucMsgLost) { m_byMsgLost = ucMsgLost; }
  /// \return non-zero for an extended (29-bit) identifier, 0 for a standard one
  uint8_t get_Extended() const { return m_byExtended; }
  /// \param byExtended 1 for an extended (29-bit) identifier, 0 for a standard one
  void set_Extended(uint8_t byExtended) { m_byExtended = byExtended; }
  /// \return non-zero for a remote frame, 0 for a data frame
  uint8_t get_Remote() const { return m_byRemote; }
  /// \param byRemote 1 for a remote frame, 0 for a data frame
  void set_Remote(uint8_t byRemote) { m_byRemote = byRemote; }
  /// \return the time stamp the application set; receptions leave it as it was
  uint32_t get_Tstamp() const { return m_ulTstamp; }
  /// \param ulTstamp a time stamp of the application's own; a transmission does not send it
  void set_Tstamp(uint32_t ulTstamp) { m_ulTstamp = ulTstamp; }

  // Defined here so that a conversion of a whole message compiles to a few moves instead of
  // eight calls; only the throw is out of line.

  /// \param usNumber the byte's index, 0 to 7
  /// \return the data byte at that index
  /// \throws char* "IndexOutOfBoundException" for an index of 8 or more
  uint8_t get_Data(uint16_t usNumber) const {
    if (usNumber >= sizeof m_abyData) throwGetDataIndex();
    return m_abyData[usNumber];
  }
  /// \param usNumber the byte's index, 0 to 7
  /// \param ucDatabyte the data byte
  /// \throws char* "IndexOutOfBound" for an index of 8 or more; no byte changes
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
