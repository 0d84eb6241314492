#pragma once

/// \file
/// CCounterData, the frame, byte and error counters of a net.

#include <cstdint>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

/// \brief The frame, byte and error counters of a channel's net, copied from the driver
/// unchanged.
///
/// Filled by CCanChannel::CanGetCounterExtended() on the nets that have counters; reset with
/// CCanChannel::CanResetCounter(). The counters without "E" count frames with standard
/// identifiers, those with "E" (ErxFrameCtr, EtxFrameCtr, ...) frames with extended ones.
class VEL_API CCounterData {
 public:
  /// Every value 0.
  CCounterData() = default;

  /// \return the driver's timer at the reading: on the simulator the low 32 bits of the bus time,
  /// in microseconds
  uint32_t get_Timer() const { return m_ulTimer; }
  /// \param ulTimer the value for get_Timer() to return; stored as it is
  void set_Timer(uint32_t ulTimer) { m_ulTimer = ulTimer; }
  /// \return the frames received (on the simulator: data frames with standard identifiers)
  uint32_t get_RxFrameCtr() const { return m_ulRxFrameCtr; }
  /// \param ulRxFrameCtr the value for get_RxFrameCtr() to return; stored as it is
  void set_RxFrameCtr(uint32_t ulRxFrameCtr) { m_ulRxFrameCtr = ulRxFrameCtr; }
  /// \return the frames transmitted (on the simulator: data frames with standard identifiers)
  uint32_t get_TxFrameCtr() const { return m_ulTxFrameCtr; }
  /// \param ulTxFrameCtr the value for get_TxFrameCtr() to return; stored as it is
  void set_TxFrameCtr(uint32_t ulTxFrameCtr) { m_ulTxFrameCtr = ulTxFrameCtr; }
  /// \return the remote frames with standard identifiers transmitted
  uint32_t get_TxRemFrameCtr() const { return m_ulTxRemFrameCtr; }
  /// \param ulTxRemFrameCtr the value for get_TxRemFrameCtr() to return; stored as it is
  void set_TxRemFrameCtr(uint32_t ulTxRemFrameCtr) { m_ulTxRemFrameCtr = ulTxRemFrameCtr; }
  /// \return the data bytes transmitted
  uint32_t get_TxDatabyteCtr() const { return m_ulTxDatabyteCtr; }
  /// \param ulTxDatabyteCtr the value for get_TxDatabyteCtr() to return; stored as it is
  void set_TxDatabyteCtr(uint32_t ulTxDatabyteCtr) { m_ulTxDatabyteCtr = ulTxDatabyteCtr; }
  /// \return the data bytes received
  uint32_t get_RxDatabyteCtr() const { return m_ulRxDatabyteCtr; }
  /// \param ulRxDatabyteCtr the value for get_RxDatabyteCtr() to return; stored as it is
  void set_RxDatabyteCtr(uint32_t ulRxDatabyteCtr) { m_ulRxDatabyteCtr = ulRxDatabyteCtr; }
  /// \return the CAN controller's flag word, the driver's
  uint32_t get_CANCtrlFlags() const { return m_ulCANCtrlFlags; }
  /// \param ulCANCtrlFlags the value for get_CANCtrlFlags() to return; stored as it is
  void set_CANCtrlFlags(uint32_t ulCANCtrlFlags) { m_ulCANCtrlFlags = ulCANCtrlFlags; }
  /// \return the error counter: error frames on the simulator
  uint32_t get_ErrCtr() const { return m_ulErrCtr; }
  /// \param ulErrCtr the value for get_ErrCtr() to return; stored as it is
  void set_ErrCtr(uint32_t ulErrCtr) { m_ulErrCtr = ulErrCtr; }
  /// \return the remote frames with standard identifiers received
  uint32_t get_RxRemFrameCtr() const { return m_ulRxRemFrameCtr; }
  /// \param ulRxRemFrameCtr the value for get_RxRemFrameCtr() to return; stored as it is
  void set_RxRemFrameCtr(uint32_t ulRxRemFrameCtr) { m_ulRxRemFrameCtr = ulRxRemFrameCtr; }
  /// \return the data frames with extended identifiers received
  uint32_t get_ErxFrameCtr() const { return m_ulErxFrameCtr; }
  /// \param ulErxFrameCtr the value for get_ErxFrameCtr() to return; stored as it is
  void set_ErxFrameCtr(uint32_t ulErxFrameCtr) { m_ulErxFrameCtr = ulErxFrameCtr; }
  /// \return the data frames with extended identifiers transmitted
  uint32_t get_EtxFrameCtr() const { return m_ulEtxFrameCtr; }
  /// \param ulEtxFrameCtr the value for get_EtxFrameCtr() to return; stored as it is
  void set_EtxFrameCtr(uint32_t ulEtxFrameCtr) { m_ulEtxFrameCtr = ulEtxFrameCtr; }
  /// \return the remote frames with extended identifiers transmitted
  uint32_t get_EtxRemFrameCtr() const { return m_ulEtxRemFrameCtr; }
  /// \param ulEtxRemFrameCtr the value for get_EtxRemFrameCtr() to return; stored as it is
  void set_EtxRemFrameCtr(uint32_t ulEtxRemFrameCtr) { m_ulEtxRemFrameCtr = ulEtxRemFrameCtr; }
  /// \return the remote frames with extended identifiers received
  uint32_t get_ErxRemFrameCtr() const { return m_ulErxRemFrameCtr; }
  /// \param ulErxRemFrameCtr the value for get_ErxRemFrameCtr() to return; stored as it is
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
