/*
 * Turns a parsed set of filter choices into driver calls on a channel that is already open. Each
 * call goes through check with a text naming the setting and the net, so the first refusal throws
 * and the later steps are not tried. Settings made before the refusal are not undone here. Choices
 * that are absent or empty lead to no call, but the filter mode is set each time.
 */
#include "apply_filters.h"

#include "core/errors.h"
#include "core/numbers.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

std::string hex(uint64_t value) { return formatHexNumber(value); }

const char* modeWord(eJ2534Modes mode) { return mode == J2534_MODE_EXCL ? "excl" : "incl"; }

}  // namespace

void applyChannelFilters(Channel& channel, const ChannelFilters& filters) {
  const std::string on = " on " + channel.label();
  const eFilterModes mode = filters.effectiveMode();
  check(channel->CanSetFilterMode(mode),
        "setting filter mode " + std::string(filterModeName(mode)) + on);
  if (filters.idOffset) {
    check(channel->CanSetIdOffset(*filters.idOffset),
          "setting identifier offset " + std::to_string(*filters.idOffset) + on);
  }
  // No value leaves the driver's setting alone, while a value of false switches it off explicitly.
  if (filters.hwExtended) {
    check(channel->CanEnableHWExtendedId(*filters.hwExtended),
          std::string("switching hardware extended identifiers ") +
              (*filters.hwExtended ? "on" : "off") + on);
  }
  if (filters.acceptAll) {
    check(channel->CanEnableAllIds(ALL_IDS_ENABLED), "enabling all identifiers" + on);
  }
  for (uint32_t id : filters.acceptIds) {
    check(channel->CanIdAdd(id), "enabling identifier " + hex(id) + on);
  }
  for (const auto& range : filters.ranges) {
    check(channel->CanSetFilterJ2534(range.mode, range.start, range.end),
          "setting J2534 range " + std::string(modeWord(range.mode)) + ":" + hex(range.start) +
              "-" + hex(range.end) + on);
  }
  for (const auto& p : filters.patterns) {
    check(channel->CanSetFilterJ2534_2(p.mode, p.maskId, p.maskData, p.patternId, p.patternData),
          "setting J2534 pattern " + std::string(modeWord(p.mode)) + ":" + hex(p.maskId) + ":" +
              hex(p.patternId) + on);
  }
}

}  // namespace velcan
