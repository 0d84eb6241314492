/*
 * Handles a channel's bit rate, time-outs, transmit delay, clock readings and net ownership, each
 * call forwarding to one driver entry point. No setting is remembered in the object, and output
 * pointers go straight to the driver, so their contents after a failure are whatever it left. The
 * channel must be open for the calls that pass m_vpHandle.
 */
#include <vel/CCanChannel.h>
#include "channel/channel_status.h"
#include "driver/entry_points.h"

namespace Vel::VelAPI_Interface {

using namespace VelAPI_InterfaceTypes;

namespace {

// The driver knows only receive and transmit; anything but receive counts as transmit.
e_TimeoutType driverTimeoutKind(eTimeoutTypes timeoutType) {
  return timeoutType == TIMEOUT_TYPE_RX ? e_TIMEOUT_TYPE_RX : e_TIMEOUT_TYPE_TX;
}

}  // namespace

eErrorCodesCanChannel CCanChannel::CanSetBaudrate(eBaudrates eBaudrate) {
  return channelStatus(Driver::lpfncanSetBaudrate(m_vpHandle, static_cast<int32_t>(eBaudrate)));
}

// CanOpen with a baud rate goes through this same driver entry point, not the one behind
// CanSetBaudrate.
eErrorCodesCanChannel CCanChannel::CanSetBaudrateForce(eBaudrates eBaudrate) {
  return channelStatus(
      Driver::lpfncanSetBaudrateForce(m_vpHandle, static_cast<int32_t>(eBaudrate)));
}

// The driver takes the time-out as signed, so 0xFFFFFFFF arrives as -1, just as in CanOpen.
eErrorCodesCanChannel CCanChannel::CanSetTimeout(eTimeoutTypes timeoutType, uint32_t ulTimeout) {
  return channelStatus(Driver::lpfncanSetTimeout(m_vpHandle, driverTimeoutKind(timeoutType),
                                                 static_cast<int32_t>(ulTimeout)));
}

eErrorCodesCanChannel CCanChannel::CanGetTimeout(eTimeoutTypes timeoutType, uint32_t* pulTimeout) {
  // Same width, so the driver fills the caller's variable directly.
  return channelStatus(Driver::lpfncanGetTimeout(m_vpHandle, driverTimeoutKind(timeoutType),
                                                 reinterpret_cast<int32_t*>(pulTimeout)));
}

eErrorCodesCanChannel CCanChannel::CanSetTxDelay(uint32_t uiTxDelay) {
  return channelStatus(Driver::lpfncanSetTxDelay(m_vpHandle, static_cast<int32_t>(uiTxDelay)));
}

eErrorCodesCanChannel CCanChannel::CanSetTxTimeout(uint32_t uiTimeout) {
  return channelStatus(Driver::lpfncanSetTxTimeout(m_vpHandle, uiTimeout));
}

eErrorCodesCanChannel CCanChannel::CanGetSyncTimer(uint32_t* pulTimer, int64_t* pu64Counter) {
  return channelStatus(Driver::lpfncanGetSyncTimer(m_vpHandle, pulTimer, pu64Counter));
}

// Passes no handle, so it needs only the entry points loaded by the constructor, not an open
// channel.
eErrorCodesCanChannel CCanChannel::CanGetSystemTime(uint64_t* pui64CurrSysTime,
                                                    uint64_t* pui64StartSysTime) {
  return channelStatus(Driver::lpfncanGetSystemTime(pui64CurrSysTime, pui64StartSysTime));
}

// The driver writes a signed value into the unsigned variable, so -1 would read as 4294967295.
eErrorCodesCanChannel CCanChannel::CanGetDiffTimeLastFrame(uint32_t* pulDiffTime) {
  return channelStatus(
      Driver::lpfncanGetDiffTimeLastFrame(m_vpHandle, reinterpret_cast<int32_t*>(pulDiffTime)));
}

// Call it between CanOpen and CanClose: closing nulls the handle but leaves the old net number in
// place.
eErrorCodesCanChannel CCanChannel::CanSetOwner() {
  // The driver wants the net first, unlike every other per-channel export.
  return channelStatus(Driver::lpfncanSetOwner(m_lNetNumber, m_vpHandle));
}

// The answer is the status code itself; there is no separate yes-or-no output.
eErrorCodesCanChannel CCanChannel::CanIsNetOwner() {
  return channelStatus(Driver::lpfncanIsNetOwner(m_vpHandle));
}

}  // namespace Vel::VelAPI_Interface
