#pragma once

/// \file
/// CBusload, the bus load of a channel.

#include <cstdint>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

/// \brief The bus load of one channel over the driver's measuring interval, as the driver
/// reports it.
///
/// Filled by CCanChannel::CanGetBusloadExtended() and CCanChannel::CanGetBusloadFiltered(),
/// every value copied from the driver unchanged: units and scales are the driver's. The
/// spellings StandardFrameByteCoutner and Intervall are part of the interface.
class VEL_API CBusload {
 public:
  /// Every value 0.
  CBusload() = default;

  /// \return the length of the measuring interval, in the driver's unit: on the simulator
  /// microseconds of bus time, from the channel's previous reading (or its opening) to this one
  uint32_t get_Intervall() const { return m_ulIntervall; }
  /// \param ulIntervall the value for get_Intervall() to return; stored as it is
  void set_Intervall(uint32_t ulIntervall) { m_ulIntervall = ulIntervall; }
  /// \return the frames with standard (11-bit) identifiers counted in the interval
  uint32_t get_StandardFrameCounter() const { return m_ulStandardFrameCounter; }
  /// \param ulStandardFrameCounter the value for get_StandardFrameCounter() to return; stored as it
  /// is
  void set_StandardFrameCounter(uint32_t ulStandardFrameCounter) {
    m_ulStandardFrameCounter = ulStandardFrameCounter;
  }
  /// \return the data bytes of those standard frames
  uint32_t get_StandardFrameByteCoutner() const { return m_ulStandardFrameByteCoutner; }
  /// \param ulStandardFrameByteCoutner the value for get_StandardFrameByteCoutner() to return;
  /// stored as it is
  void set_StandardFrameByteCoutner(uint32_t ulStandardFrameByteCoutner) {
    m_ulStandardFrameByteCoutner = ulStandardFrameByteCoutner;
  }
  /// \return the frames with extended (29-bit) identifiers counted in the interval
  uint32_t get_ExtendedFrameCounter() const { return m_ulExtendedFrameCounter; }
  /// \param ulExtendedFrameCounter the value for get_ExtendedFrameCounter() to return; stored as it
  /// is
  void set_ExtendedFrameCounter(uint32_t ulExtendedFrameCounter) {
    m_ulExtendedFrameCounter = ulExtendedFrameCounter;
  }
  /// \return the data bytes of those extended frames
  uint32_t get_ExtendedFrameByteCounter() const { return m_ulExtendedFrameByteCounter; }
  /// \param ulExtendedFrameByteCounter the value for get_ExtendedFrameByteCounter() to return;
  /// stored as it is
  void set_ExtendedFrameByteCounter(uint32_t ulExtendedFrameByteCounter) {
    m_ulExtendedFrameByteCounter = ulExtendedFrameByteCounter;
  }
  /// \return the time of the reading as the driver gives it, unscaled: on the simulator the bus
  /// time in microseconds
  double get_ObjectTime() const { return m_dObjectTime; }
  /// \param dObjectTime the value for get_ObjectTime() to return; stored as it is
  void set_ObjectTime(double dObjectTime) { m_dObjectTime = dObjectTime; }
  /// \return the bus load, the share of the interval in which the bus was busy: on the simulator in
  /// hundredths of a per cent, 0 to 10000
  uint32_t get_Load() const { return m_ulLoad; }
  /// \param ulLoad the value for get_Load() to return; stored as it is
  void set_Load(uint32_t ulLoad) { m_ulLoad = ulLoad; }

 private:
  uint32_t m_ulIntervall = 0;
  uint32_t m_ulStandardFrameCounter = 0;
  uint32_t m_ulStandardFrameByteCoutner = 0;
  uint32_t m_ulExtendedFrameCounter = 0;
  uint32_t m_ulExtendedFrameByteCounter = 0;
  double m_dObjectTime = 0.0;
  uint32_t m_ulLoad = 0;
};

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
