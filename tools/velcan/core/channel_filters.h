#pragma once

#include <vel/VelAPI_Interface.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "args.h"

namespace velcan {

using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eFilteredBusload;
using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eFilterModes;
using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eJ2534Modes;

// A J2534 range filter: identifiers start to end, passed (inclusive) or blocked (exclusive).
struct J2534Range {
  eJ2534Modes mode{};
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const J2534Range&) const = default;
};

// A J2534 mask-and-pattern filter on the identifier and on the eight data bytes.
struct J2534Pattern {
  eJ2534Modes mode{};
  uint32_t maskId = 0;
  uint64_t maskData = 0;
  uint32_t patternId = 0;
  uint64_t patternData = 0;
  bool operator==(const J2534Pattern&) const = default;
};

// The driver's own filtering of a channel, as the command-line options give it.
struct ChannelFilters {
  std::optional<eFilterModes> mode;    // --filter-mode; otherwise implied, see effectiveMode
  std::vector<uint32_t> acceptIds;     // --accept-id: entries of the identifier table
  bool acceptAll = false;              // --accept-all
  std::optional<uint32_t> idOffset;    // --id-offset
  std::optional<bool> hwExtended;      // --hw-extended on|off
  std::vector<J2534Range> ranges;      // --j2534-range
  std::vector<J2534Pattern> patterns;  // --j2534-pattern

  // The mode to set: the one given, else the one the filters given need (J2534 for ranges,
  // J2534_2 for patterns, STANDARD for identifiers), else NOFILTER, so that a channel opened
  // without a baud rate does not keep whatever mode the driver starts with. Throws
  // ArgumentError when ranges and patterns are both given without a mode.
  eFilterModes effectiveMode() const;
};

// standard, j2534, extended, j2534-2, none (also the enumerator names and nofilter).
eFilterModes parseFilterMode(std::string_view text);
std::string_view filterModeName(int32_t mode);

// "[incl:|excl:]START-END", identifiers in hex; inclusive when no mode is given.
J2534Range parseJ2534Range(std::string_view text);

// "[incl:|excl:]MASKID:MASKDATA:PATTERNID:PATTERNDATA", all in hex; the data values are the
// driver's 64-bit images of the eight data bytes.
J2534Pattern parseJ2534Pattern(std::string_view text);

// "on" or "off", in any case; "what" names the setting in the error message.
bool parseOnOff(std::string_view text, std::string_view what);

// off, hw, hw-sw (also the enumerator names).
eFilteredBusload parseFilteredBusload(std::string_view text);

// The options of the commands that receive, for the driver's filtering of their channels.
const std::vector<OptionSpec>& channelFilterOptions();
ChannelFilters parseChannelFilters(const ParsedArgs& args);

}  // namespace velcan
