#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "CBusload.h"
#include "CCMSG.h"
#include "CCanLevelHist.h"
#include "CCounterData.h"
#include "CDeviceList.h"
#include "CIdArray.h"
#include "CStatusData.h"
#include "Enumerations.h"
#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface {

// One CAN net of the driver. Every operation returns the driver's status unchanged, or one of
// the few statuses the library makes itself: CAN_INVALID_PARAMETER for a count or buffer that
// does not fit, a null pointer the library would have to write through, or a filtered bus-load
// mode outside 0 to 2; CAN_NO_MEMORY_AVAILABLE; and CAN_SUCCESS from CanGetCanLevelHist on a net
// that has no histogram. Operations on a channel that holds no handle pass a null handle and
// return whatever the driver answers.
class VEL_API CCanChannel {
 public:
  using CCMSG = VelAPI_InterfaceTypes::CCMSG;
  using CBusload = VelAPI_InterfaceTypes::CBusload;
  using CCanLevelHist = VelAPI_InterfaceTypes::CCanLevelHist;
  using CCounterData = VelAPI_InterfaceTypes::CCounterData;
  using CDeviceList = VelAPI_InterfaceTypes::CDeviceList;
  using CIdArray = VelAPI_InterfaceTypes::CIdArray;
  using CStatusData = VelAPI_InterfaceTypes::CStatusData;
  using eAllIds = VelAPI_InterfaceTypes::eAllIds;
  using eBaudrates = VelAPI_InterfaceTypes::eBaudrates;
  using eEcho = VelAPI_InterfaceTypes::eEcho;
  using eErrorCodesCanChannel = VelAPI_InterfaceTypes::eErrorCodesCanChannel;
  using eFilterModes = VelAPI_InterfaceTypes::eFilterModes;
  using eFilteredBusload = VelAPI_InterfaceTypes::eFilteredBusload;
  using eJ2534Modes = VelAPI_InterfaceTypes::eJ2534Modes;
  using eNetNumbers = VelAPI_InterfaceTypes::eNetNumbers;
  using eTimeoutTypes = VelAPI_InterfaceTypes::eTimeoutTypes;

  // Loads VELDRV32.dll once per process; throws char* "CanNotLoadQxApi" when it cannot.
  CCanChannel();
  ~CCanChannel();
  CCanChannel(const CCanChannel&) = delete;
  CCanChannel& operator=(const CCanChannel&) = delete;
  CCanChannel(CCanChannel&&) = delete;
  CCanChannel& operator=(CCanChannel&&) = delete;

  // Closes the held handle, if any; the status is discarded.
  void Dispose();

  // --- Life -----------------------------------------------------------------------------
  // Opens, forces the baud rate and switches filtering off. Throws char*
  // "CAN-Open fehlgeschlagen!" when the open call raises an exception.
  eErrorCodesCanChannel CanOpen(eNetNumbers eNetNumber, eBaudrates eBaudrate, eEcho eEchoOnOff,
                                uint32_t ulTxTimeout, uint32_t ulRxTimeout,
                                const std::string& strApplicationame);
  eErrorCodesCanChannel CanOpen(eNetNumbers eNetNumber, eEcho eEchoOnOff, uint32_t ulTxTimeout,
                                uint32_t ulRxTimeout, const std::string& strApplicationame);
  eErrorCodesCanChannel CanClose();

  // --- Frames ---------------------------------------------------------------------------
  // Array forms: the count says how many leading elements are sent, or how many messages may
  // be received at most; it must not exceed the span's size.
  eErrorCodesCanChannel CanSend(const CCMSG& cmsgMessage);
  eErrorCodesCanChannel CanSend(std::span<const CCMSG> acmsgMessage, uint32_t& puiLen);
  eErrorCodesCanChannel CanWrite(const CCMSG& cmsgMessage);
  eErrorCodesCanChannel CanWrite(std::span<const CCMSG> acmsgMessage, uint32_t* pulLen);
  eErrorCodesCanChannel CanConfirmedTransmit(const CCMSG& cmsgMessage);
  eErrorCodesCanChannel CanConfirmedTransmit(std::span<const CCMSG> acmsgMessage, uint32_t* pulLen);
  eErrorCodesCanChannel CanRead(CCMSG& cmsgMessage);
  eErrorCodesCanChannel CanRead(std::span<CCMSG> acmsgMessage, uint32_t& puiLen);
  eErrorCodesCanChannel CanReadNoWait(CCMSG& acmsgMessage);
  eErrorCodesCanChannel CanReadNoWait(std::span<CCMSG> acmsgMessage, uint32_t* pulLen);
  eErrorCodesCanChannel CanBreakcanRead();
  eErrorCodesCanChannel CanClearBuffer();

  /// Whether receptions hand on the driver's time stamp of each message. Off when the channel
  /// is constructed: a received message then keeps the Tstamp it had, whatever the driver
  /// stamped. While on, CanRead and CanReadNoWait, single and array forms, also set each
  /// received message's Tstamp to the record's time stamp, in the driver's units (on the
  /// simulator the low 32 bits of its bus time in microseconds, see CanGetSystemTime). A
  /// setting of this object alone: it makes no driver call, holds across CanOpen and
  /// CanClose, and CanSetDriverTimestamps always returns CAN_SUCCESS.
  eErrorCodesCanChannel CanSetDriverTimestamps(bool bOn);
  bool CanGetDriverTimestamps() const;

  // --- K-Line ---------------------------------------------------------------------------
  // CanReadKLine needs room for the wanted length plus 7 bytes: the last frame is taken whole.
  eErrorCodesCanChannel CanSendKLine(std::span<const uint8_t> arrData, uint32_t ulLen);
  eErrorCodesCanChannel CanReadKLine(std::span<uint8_t> arrData, uint32_t* pulLen);

  // --- Filters and identifiers ----------------------------------------------------------
  eErrorCodesCanChannel CanSetFilterMode(eFilterModes eFilter);
  eErrorCodesCanChannel CanGetFilterMode(eFilterModes& eFilter);
  eErrorCodesCanChannel CanSetFilterJ2534(eJ2534Modes eJ2534Mode, uint32_t uiStart, uint32_t uiEnd);
  eErrorCodesCanChannel CanDeleteFilterJ2534();
  eErrorCodesCanChannel CanSetFilterJ2534_2(eJ2534Modes eJ2534Mode, uint32_t ulMaskId,
                                            uint64_t ulMaskData, uint32_t ulPatternId,
                                            uint64_t ulPatternData);
  eErrorCodesCanChannel CanDeleteFilterJ2534_2();
  eErrorCodesCanChannel CanIdAdd(uint32_t uiId);
  eErrorCodesCanChannel CanIdDelete(uint32_t uiId);
  eErrorCodesCanChannel CanIdAddArray(const CIdArray& idArray);
  eErrorCodesCanChannel CanIdDeleteArray();
  eErrorCodesCanChannel CanIdStatus(CIdArray& idArray);
  eErrorCodesCanChannel CanEnableAllIds(eAllIds enableDisableAllIds);
  eErrorCodesCanChannel CanAreAllIdsEnabled(eAllIds& enableDisableAllIds);
  eErrorCodesCanChannel CanSetIdOffset(uint32_t uiIdOffset);
  eErrorCodesCanChannel CanGetIdOffset(uint32_t* puiIdOffset);
  eErrorCodesCanChannel CanEnableHWExtendedId(bool bState);

  // --- Baud rate, timing and ownership --------------------------------------------------
  eErrorCodesCanChannel CanSetBaudrate(eBaudrates eBaudrate);
  eErrorCodesCanChannel CanSetBaudrateForce(eBaudrates eBaudrate);
  eErrorCodesCanChannel CanSetTimeout(eTimeoutTypes timeoutType, uint32_t ulTimeout);
  eErrorCodesCanChannel CanGetTimeout(eTimeoutTypes timeoutType, uint32_t* pulTimeout);
  eErrorCodesCanChannel CanSetTxDelay(uint32_t uiTxDelay);
  eErrorCodesCanChannel CanSetTxTimeout(uint32_t uiTimeout);
  eErrorCodesCanChannel CanGetSyncTimer(uint32_t* pulTimer, int64_t* pu64Counter);
  eErrorCodesCanChannel CanGetSystemTime(uint64_t* pui64CurrSysTime, uint64_t* pui64StartSysTime);
  eErrorCodesCanChannel CanGetDiffTimeLastFrame(uint32_t* pulDiffTime);
  eErrorCodesCanChannel CanSetOwner();
  eErrorCodesCanChannel CanIsNetOwner();

  // --- Diagnostics ----------------------------------------------------------------------
  eErrorCodesCanChannel CanStatus(CStatusData& statusData);
  eErrorCodesCanChannel CanGetCounterExtended(CCounterData& counerData);
  eErrorCodesCanChannel CanResetCounter();
  eErrorCodesCanChannel CanGetBusloadExtended(CBusload& busload);
  eErrorCodesCanChannel CanGetBusloadFiltered(CBusload& busload);
  eErrorCodesCanChannel CanEnableBusloadFiltered(eFilteredBusload filteredBusload);
  eErrorCodesCanChannel CanGetCanLevelHist(bool bReset, CCanLevelHist& canLevelHist);
  eErrorCodesCanChannel CanInstruction(uint32_t* puiData);

  // --- Devices and services -------------------------------------------------------------
  eErrorCodesCanChannel CanGetNumberOfConnectedDevices(uint32_t* puiNumberOfDevices);
  eErrorCodesCanChannel CanGetDeviceList(CDeviceList& devicelist);
  eErrorCodesCanChannel CanGetHwSerialNumber(uint32_t* uiHardwareSerialnumber);
  eErrorCodesCanChannel CanGetEepromAccess(uint32_t uiEepromArea, uint32_t* pulKey);
  eErrorCodesCanChannel CanReadEeprom(uint32_t uiAddress, uint32_t ulQuantity, uint8_t* pucValue);
  eErrorCodesCanChannel CanWriteEeprom(uint32_t uiAddress, uint32_t ulQuantity,
                                       const uint8_t* pucValue);
  eErrorCodesCanChannel CanCloseEepromAccess();
  eErrorCodesCanChannel CanFlashDevice(const std::string& strFilename);
  eErrorCodesCanChannel CanSetVirtual(uint32_t ulPhysNet, uint32_t ulVirtNet, uint32_t ulMode);
  eErrorCodesCanChannel CreateCustomSharedMemory(const std::string& strSharedMemoryName,
                                                 uint32_t uiMaxSizeHigh, uint32_t uiMaxSizeLow,
                                                 uint32_t uiProtect);
  eErrorCodesCanChannel CanAPIStartApplication();

 private:
  void* m_vpHandle = nullptr;
  bool m_bDriverTimestamps = false;

 protected:
  // Net number of the last CanOpen; 0 before the first.
  int32_t m_lNetNumber = 0;
};

}  // namespace Vel::VelAPI_Interface
