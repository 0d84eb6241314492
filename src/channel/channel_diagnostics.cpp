/*
 * Fetches a channel's status, counters, bus load and signal-level histogram from the driver and
 * converts the raw records into the caller's objects. Each getter gives the driver a zeroed local
 * record and converts it only after status 0, so a failed call leaves the caller's object
 * untouched. The driver is addressed by m_vpHandle, while m_lNetNumber serves to look up in the
 * net table what the net can deliver; CanOpen sets both.
 */
#include <optional>

#include <vel/CCanChannel.h>
#include "abi/net_table.h"
#include "channel/channel_status.h"
#include "driver/entry_points.h"
#include "types/conversions.h"

namespace Vel::VelAPI_Interface {

using namespace VelAPI_InterfaceTypes;

namespace {

// A value outside the three enumerators, such as one cast from an integer, matches no case and
// gives nullopt, which CanEnableBusloadFiltered answers with CAN_INVALID_PARAMETER without calling
// the driver.
std::optional<e_filteredBusload> driverBusloadMode(eFilteredBusload filteredBusload) {
  switch (filteredBusload) {
    case FILTERED_BUSLOAD_OFF:
      return e_FILTERED_BUSLOAD_OFF;
    case FILTERED_BUSLOAD_HW_FILTER:
      return e_FILTERED_BUSLOAD_HW_FILTER;
    case FILTERED_BUSLOAD_HW_SW_FILTER:
      return e_FILTERED_BUSLOAD_HW_SW_FILTER;
  }
  return std::nullopt;
}

}  // namespace

eErrorCodesCanChannel CCanChannel::CanStatus(CStatusData& statusData) {
  st_can_status record{};
  const int32_t status = Driver::lpfncanStatus(m_vpHandle, &record);
  if (status == 0) {
    Types::fromRecord(record, statusData);
  }
  return channelStatus(status);
}

eErrorCodesCanChannel CCanChannel::CanGetCounterExtended(CCounterData& counerData) {
  st_counterdata2 record{};
  const int32_t status = Driver::lpfncanGetCounterExtended(m_vpHandle, &record);
  if (status != 0) {
    return channelStatus(status);
  }
  // A net without a counter block keeps the caller's counters as they were.
  const Abi::NetEntry* net = Abi::findNet(m_lNetNumber);
  // The null test must come first, since findNet may know no entry for the number. Status 0 is
  // still returned when nothing was converted.
  if (net != nullptr && net->counterBlock) {
    Types::fromRecord(record, *net->counterBlock, counerData);
  }
  return channelStatus(status);
}

eErrorCodesCanChannel CCanChannel::CanResetCounter() {
  return channelStatus(Driver::lpfncanResetCounter(m_vpHandle));
}

eErrorCodesCanChannel CCanChannel::CanGetBusloadExtended(CBusload& busload) {
  st_busload record{};
  const int32_t status = Driver::lpfncanGetBusloadExtended(m_vpHandle, &record);
  if (status == 0) {
    Types::fromRecord(record, busload);
  }
  return channelStatus(status);
}

eErrorCodesCanChannel CCanChannel::CanGetBusloadFiltered(CBusload& busload) {
  st_busload record{};
  const int32_t status = Driver::lpfncanGetBusloadFiltered(m_vpHandle, &record);
  if (status == 0) {
    Types::fromRecord(record, busload);
  }
  return channelStatus(status);
}

eErrorCodesCanChannel CCanChannel::CanEnableBusloadFiltered(eFilteredBusload filteredBusload) {
  const auto mode = driverBusloadMode(filteredBusload);
  if (!mode) {
    return CAN_INVALID_PARAMETER;
  }
  return channelStatus(Driver::lpfncanEnableBusloadFiltered(m_vpHandle, *mode));
}

eErrorCodesCanChannel CCanChannel::CanGetCanLevelHist(bool bReset, CCanLevelHist& canLevelHist) {
  // Asking a net that measures no signal levels would be a wasted driver call.
  const Abi::NetEntry* net = Abi::findNet(m_lNetNumber);
  // Success here means nothing was done: canLevelHist keeps its contents and bReset has no effect.
  if (net == nullptr || !net->levelHistogram) {
    return CAN_SUCCESS;
  }
  stCanLevelHist record{};
  const uint8_t reset = bReset ? 1 : 0;
  const int32_t status = Driver::lpfncanGetCanLevelHist(m_vpHandle, reset, &record);
  if (status == 0) {
    Types::fromRecord(record, canLevelHist);
  }
  return channelStatus(status);
}

// The caller's pointer goes straight to the driver, with no local record in between.
eErrorCodesCanChannel CCanChannel::CanInstruction(uint32_t* puiData) {
  return channelStatus(Driver::lpfncanInstruction(m_vpHandle, puiData));
}

}  // namespace Vel::VelAPI_Interface
