#pragma once

#include <cstdint>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

// Frame, byte and error counters of one channel, copied from the driver unchanged.
class VEL_API CCounterData {
 public:
  CCounterData() = default;

  uint32_t get_Timer() const { return m_ulTimer; }
  void set_Timer(uint32_t ulTimer) { m_ulTimer = ulTimer; }
  uint32_t get_RxFrameCtr() const { return m_ulRxFrameCtr; }
  void set_RxFrameCtr(uint32_t ulRxFrameCtr) { m_ulRxFrameCtr = ulRxFrameCtr; }
  uint32_t get_TxFrameCtr() const { return m_ulTxFrameCtr; }
  void set_TxFrameCtr(uint32_t ulTxFrameCtr) { m_ulTxFrameCtr = ulTxFrameCtr; }
  uint32_t get_TxRemFrameCtr() const { return m_ulTxRemFrameCtr; }
  void set_TxRemFrameCtr(uint32_t ulTxRemFrameCtr) { m_ulTxRemFrameCtr = ulTxRemFrameCtr; }
  uint32_t get_TxDatabyteCtr() const { return m_ulTxDatabyteCtr; }
  void set_TxDatabyteCtr(uint32_t ulTxDatabyteCtr) { m_ulTxDatabyteCtr = ulTxDatabyteCtr; }
  uint32_t get_RxDatabyteCtr() const { return m_ulRxDatabyteCtr; }
  void set_RxDatabyteCtr(uint32_t ulRxDatabyteCtr) { m_ulRxDatabyteCtr = ulRxDatabyteCtr; }
  uint32_t get_CANCtrlFlags() const { return m_ulCANCtrlFlags; }
  void set_CANCtrlFlags(uint32_t ulCANCtrlFlags) { m_ulCANCtrlFlags = ulCANCtrlFlags; }
  uint32_t get_ErrCtr() const { return m_ulErrCtr; }
  void set_ErrCtr(uint32_t ulErrCtr) { m_ulErrCtr = ulErrCtr; }
  uint32_t get_RxRemFrameCtr() const { return m_ulRxRemFrameCtr; }
  void set_RxRemFrameCtr(uint32_t ulRxRemFrameCtr) { m_ulRxRemFrameCtr = ulRxRemFrameCtr; }
  uint32_t get_ErxFrameCtr() const { return m_ulErxFrameCtr; }
  void set_ErxFrameCtr(uint32_t ulErxFrameCtr) { m_ulErxFrameCtr = ulErxFrameCtr; }
  uint32_t get_EtxFrameCtr() const { return m_ulEtxFrameCtr; }
  void set_EtxFrameCtr(uint32_t ulEtxFrameCtr) { m_ulEtxFrameCtr = ulEtxFrameCtr; }
  uint32_t get_EtxRemFrameCtr() const { return m_ulEtxRemFrameCtr; }
  void set_EtxRemFrameCtr(uint32_t ulEtxRemFrameCtr) { m_ulEtxRemFrameCtr = ulEtxRemFrameCtr; }
  uint32_t get_ErxRemFrameCtr() const { return m_ulErxRemFrameCtr; }
  void set_ErxRemFrameCtr(uint32_t ulErxRemFrameCtr) { m_ulErxRemFrameCtr = ulErxRemFrameCtr; }

 private:
  uint32_t m_ulTimer = 0;
  uint32_t m_ulRxFrameCtr = 0;
  uint32_t m_ulTxFrameCtr = 0;
  uint32_t m_ulTxRemFrameCtr = 0;
  uint32_t m_ulTxDatabyteCtr = 0;
  uint32_t m_ulRxDatabyteCtr = 0;
  [[maybe_unused]] uint32_t m_ulReserved0 = 0;  // no property; nothing reads or writes it
  uint32_t m_ulCANCtrlFlags = 0;
  uint32_t m_ulErrCtr = 0;
  uint32_t m_ulRxRemFrameCtr = 0;
  uint32_t m_ulErxFrameCtr = 0;
  uint32_t m_ulEtxFrameCtr = 0;
  uint32_t m_ulEtxRemFrameCtr = 0;
  uint32_t m_ulErxRemFrameCtr = 0;
};

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
