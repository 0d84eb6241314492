#pragma once

#include <cstdint>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

// Bus load of one channel over the driver's measuring interval, as the driver reports it.
// The spellings StandardFrameByteCoutner and Intervall are part of the interface.
class VEL_API CBusload {
 public:
  CBusload() = default;

  uint32_t get_Intervall() const { return m_ulIntervall; }
  void set_Intervall(uint32_t ulIntervall) { m_ulIntervall = ulIntervall; }
  uint32_t get_StandardFrameCounter() const { return m_ulStandardFrameCounter; }
  void set_StandardFrameCounter(uint32_t ulStandardFrameCounter) {
    m_ulStandardFrameCounter = ulStandardFrameCounter;
  }
  uint32_t get_StandardFrameByteCoutner() const { return m_ulStandardFrameByteCoutner; }
  void set_StandardFrameByteCoutner(uint32_t ulStandardFrameByteCoutner) {
    m_ulStandardFrameByteCoutner = ulStandardFrameByteCoutner;
  }
  uint32_t get_ExtendedFrameCounter() const { return m_ulExtendedFrameCounter; }
  void set_ExtendedFrameCounter(uint32_t ulExtendedFrameCounter) {
    m_ulExtendedFrameCounter = ulExtendedFrameCounter;
  }
  uint32_t get_ExtendedFrameByteCounter() const { return m_ulExtendedFrameByteCounter; }
  void set_ExtendedFrameByteCounter(uint32_t ulExtendedFrameByteCounter) {
    m_ulExtendedFrameByteCounter = ulExtendedFrameByteCounter;
  }
  double get_ObjectTime() const { return m_dObjectTime; }
  void set_ObjectTime(double dObjectTime) { m_dObjectTime = dObjectTime; }
  uint32_t get_Load() const { return m_ulLoad; }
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
