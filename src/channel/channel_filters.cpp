/*
 * Controls a channel's filtering: the filter mode, the J2534 filters, the identifier table and the
 * identifier offset. The calls translate their arguments into the driver's types and act on
 * m_vpHandle; no setting is cached in the object, so a getter asks the driver each time. Opening
 * with a baud rate ends by setting the driver to no filter, so a mode chosen earlier must be set
 * again after such a reopen.
 */
#include <vel/CCanChannel.h>
#include "channel/channel_status.h"
#include "driver/entry_points.h"
#include "types/conversions.h"

namespace Vel::VelAPI_Interface {

using namespace VelAPI_InterfaceTypes;

namespace {

// The driver knows only exclusive and inclusive; anything but exclusive counts as inclusive.
e_J2534Mode driverJ2534Mode(eJ2534Modes eJ2534Mode) {
  return eJ2534Mode == J2534_MODE_EXCL ? e_J2534_MODE_EXCL : e_J2534_MODE_INCL;
}

// Relies on FILTER_MODE_STANDARD being the lowest mode and FILTER_MODE_NOFILTER the highest; an
// enumerator added outside them would count as unknown. kNoFilterModeWritten must stay outside
// this range too.
bool isKnownFilterMode(int32_t mode) {
  return mode >= FILTER_MODE_STANDARD && mode <= FILTER_MODE_NOFILTER;
}

// Stands in the local until the driver writes, so that a driver which answers 0 without
// writing leaves the caller's mode alone.
constexpr int32_t kNoFilterModeWritten = -1;

}  // namespace

// The mode is cast, not mapped, so eFilterModes and the driver's e_FilterMode must keep the same
// numbers.
eErrorCodesCanChannel CCanChannel::CanSetFilterMode(eFilterModes eFilter) {
  return channelStatus(
      Driver::lpfncanSetFilterMode(m_vpHandle, static_cast<e_FilterMode>(eFilter)));
}

eErrorCodesCanChannel CCanChannel::CanGetFilterMode(eFilterModes& eFilter) {
  auto mode = static_cast<e_FilterMode>(kNoFilterModeWritten);
  const int32_t status = Driver::lpfncanGetFilterMode(m_vpHandle, &mode);
  // If the driver answers 0 without writing, mode is still -1, fails the range check and eFilter
  // stays as it was, yet the caller gets status 0.
  if (status == 0 && isKnownFilterMode(mode)) {
    eFilter = static_cast<eFilterModes>(mode);
  }
  return channelStatus(status);
}

// Both bounds go to the driver as given, so an objection to their order or range can come only
// from its status.
eErrorCodesCanChannel CCanChannel::CanSetFilterJ2534(eJ2534Modes eJ2534Mode, uint32_t uiStart,
                                                     uint32_t uiEnd) {
  return channelStatus(
      Driver::lpfncanSetFilterJ2534(m_vpHandle, driverJ2534Mode(eJ2534Mode), uiStart, uiEnd));
}

eErrorCodesCanChannel CCanChannel::CanDeleteFilterJ2534() {
  return channelStatus(Driver::lpfncanDeleteFilterJ2534(m_vpHandle));
}

// Mask and pattern each consist of an identifier and a 64-bit word, wide enough for the eight data
// bytes of a frame.
eErrorCodesCanChannel CCanChannel::CanSetFilterJ2534_2(eJ2534Modes eJ2534Mode, uint32_t ulMaskId,
                                                       uint64_t ulMaskData, uint32_t ulPatternId,
                                                       uint64_t ulPatternData) {
  return channelStatus(Driver::lpfncanSetFilterJ2534_2(
      m_vpHandle, driverJ2534Mode(eJ2534Mode), ulMaskId, ulMaskData, ulPatternId, ulPatternData));
}

eErrorCodesCanChannel CCanChannel::CanDeleteFilterJ2534_2() {
  return channelStatus(Driver::lpfncanDeleteFilterJ2534_2(m_vpHandle));
}

// The cast keeps the bits, so 0xFFFFFFFF reaches the driver as -1; the range of the identifier is
// not checked here.
eErrorCodesCanChannel CCanChannel::CanIdAdd(uint32_t uiId) {
  return channelStatus(Driver::lpfncanIdAdd(m_vpHandle, static_cast<int32_t>(uiId)));
}

eErrorCodesCanChannel CCanChannel::CanIdDelete(uint32_t uiId) {
  return channelStatus(Driver::lpfncanIdDelete(m_vpHandle, static_cast<int32_t>(uiId)));
}

eErrorCodesCanChannel CCanChannel::CanIdAddArray(const CIdArray& idArray) {
  // Not zeroed, so Types::toRecord has to fill all 2048 bytes; a byte it skipped would reach the
  // driver with an indeterminate value.
  st_id_array image;
  Types::toRecord(idArray, image);
  return channelStatus(Driver::lpfncanIdAddArray(m_vpHandle, image.identifierArray));
}

eErrorCodesCanChannel CCanChannel::CanIdDeleteArray() {
  return channelStatus(Driver::lpfncanIdDeleteArray(m_vpHandle));
}

eErrorCodesCanChannel CCanChannel::CanIdStatus(CIdArray& idArray) {
  // Zeroed, so an identifier the driver does not write reads as not enabled.
  st_id_array record{};
  const int32_t status = Driver::lpfncanIdStatus(m_vpHandle, &record);
  if (status == 0) {
    Types::fromRecord(record, idArray);
  }
  return channelStatus(status);
}

eErrorCodesCanChannel CCanChannel::CanEnableAllIds(eAllIds enableDisableAllIds) {
  // Any value other than ALL_IDS_ENABLED is sent as 0, the same as disabling.
  const uint8_t enable = enableDisableAllIds == ALL_IDS_ENABLED ? 1 : 0;
  return channelStatus(Driver::lpfncanEnableAllIds(m_vpHandle, enable));
}

eErrorCodesCanChannel CCanChannel::CanAreAllIdsEnabled(eAllIds& enableDisableAllIds) {
  uint8_t enabled = 0;
  const int32_t status = Driver::lpfncanAreAllIdsEnabled(m_vpHandle, &enabled);
  if (status == 0) {
    // Any non-zero byte counts as enabled, so 2 gives ALL_IDS_ENABLED, unlike in st_id_array,
    // where only 1 does.
    enableDisableAllIds = enabled == 0 ? ALL_IDS_DISABLED : ALL_IDS_ENABLED;
  }
  return channelStatus(status);
}

eErrorCodesCanChannel CCanChannel::CanSetIdOffset(uint32_t uiIdOffset) {
  return channelStatus(Driver::lpfncanSetIdOffset(m_vpHandle, uiIdOffset));
}

// The driver writes directly into the caller's variable, so after a failure it holds whatever the
// driver left there.
eErrorCodesCanChannel CCanChannel::CanGetIdOffset(uint32_t* puiIdOffset) {
  return channelStatus(Driver::lpfncanGetIdOffset(m_vpHandle, puiIdOffset));
}

eErrorCodesCanChannel CCanChannel::CanEnableHWExtendedId(bool bState) {
  const uint8_t enable = bState ? 1 : 0;
  return channelStatus(Driver::lpfncanEnableHWExtendedId(m_vpHandle, enable));
}

}  // namespace Vel::VelAPI_Interface
