/*
 * Turns the filter options of a command line into a ChannelFilters value and works out which
 * driver filter mode they need, without calling the driver. parseChannelFilters collects the
 * options through one parser for each kind of value and ends with effectiveMode, so a combination
 * with no common mode fails early. Names of modes and settings are found in alias tables by
 * lookUp, which ignores case. Both lookUp and the J2534 parsers answer malformed text with an
 * ArgumentError that quotes it.
 */
#include "channel_filters.h"

#include <array>
#include <string>

#include "errors.h"
#include "numbers.h"
#include "text.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

// One accepted spelling of a value; several entries may share the same value.
template <typename Value>
struct Alias {
  std::string_view name;
  Value value;
};

// filterModeName returns the first entry with a matching value, so the short names have to stay
// ahead of the enumerator names, and "none" ahead of "nofilter". The size must match the list: a
// larger one would add entries with an empty name, which an empty text would match.
constexpr std::array<Alias<eFilterModes>, 11> kFilterModes{{
    {"standard", FILTER_MODE_STANDARD},
    {"j2534", FILTER_MODE_J2534},
    {"extended", FILTER_MODE_EXTENDED},
    {"j2534-2", FILTER_MODE_J2534_2},
    {"none", FILTER_MODE_NOFILTER},
    {"nofilter", FILTER_MODE_NOFILTER},
    {"FILTER_MODE_STANDARD", FILTER_MODE_STANDARD},
    {"FILTER_MODE_J2534", FILTER_MODE_J2534},
    {"FILTER_MODE_EXTENDED", FILTER_MODE_EXTENDED},
    {"FILTER_MODE_J2534_2", FILTER_MODE_J2534_2},
    {"FILTER_MODE_NOFILTER", FILTER_MODE_NOFILTER},
}};

constexpr std::array<Alias<eFilteredBusload>, 6> kFilteredBusloads{{
    {"off", FILTERED_BUSLOAD_OFF},
    {"hw", FILTERED_BUSLOAD_HW_FILTER},
    {"hw-sw", FILTERED_BUSLOAD_HW_SW_FILTER},
    {"FILTERED_BUSLOAD_OFF", FILTERED_BUSLOAD_OFF},
    {"FILTERED_BUSLOAD_HW_FILTER", FILTERED_BUSLOAD_HW_FILTER},
    {"FILTERED_BUSLOAD_HW_SW_FILTER", FILTERED_BUSLOAD_HW_SW_FILTER},
}};

constexpr std::array<Alias<bool>, 2> kOnOff{{{"on", true}, {"off", false}}};

// The first match wins. choices is used only in the message, so it has to be kept in step with the
// table by hand.
template <typename Value, std::size_t N>
Value lookUp(const std::array<Alias<Value>, N>& aliases, std::string_view text,
             std::string_view what, std::string_view choices) {
  for (const auto& alias : aliases) {
    if (equalsIgnoringCase(text, alias.name)) {
      return alias.value;
    }
  }
  throw ArgumentError("unknown " + std::string(what) + " '" + std::string(text) + "': give " +
                      std::string(choices));
}

// Splits off an optional "incl:" or "excl:" in front.
eJ2534Modes takeJ2534Mode(std::string_view& text) {
  // A matched prefix is cut from the caller's view: "excl:100-1FF" gives J2534_MODE_EXCL and
  // leaves "100-1FF". Without a prefix the text stays as it is and the mode is J2534_MODE_INCL.
  for (const auto& [prefix, mode] : {std::pair{std::string_view("incl:"), J2534_MODE_INCL},
                                     std::pair{std::string_view("excl:"), J2534_MODE_EXCL}}) {
    if (text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix)) {
      text.remove_prefix(prefix.size());
      return mode;
    }
  }
  return J2534_MODE_INCL;
}

}  // namespace

// An explicit mode wins and skips the check below, even when both ranges and patterns are given.
// Otherwise ranges or patterns outrank the identifier table, so an accepted identifier together
// with a range still gives FILTER_MODE_J2534. The identifier offset and the hardware setting do
// not affect the choice.
eFilterModes ChannelFilters::effectiveMode() const {
  if (mode) {
    return *mode;
  }
  if (!ranges.empty() && !patterns.empty()) {
    throw ArgumentError(
        "J2534 ranges and patterns work in different filter modes: choose one with --filter-mode");
  }
  if (!ranges.empty()) {
    return FILTER_MODE_J2534;
  }
  if (!patterns.empty()) {
    return FILTER_MODE_J2534_2;
  }
  if (!acceptIds.empty() || acceptAll) {
    return FILTER_MODE_STANDARD;
  }
  return FILTER_MODE_NOFILTER;
}

eFilterModes parseFilterMode(std::string_view text) {
  return lookUp(kFilterModes, text, "filter mode", "standard, j2534, extended, j2534-2 or none");
}

// Takes a plain number, so a value that matches no mode gives "unknown" instead of an exception.
std::string_view filterModeName(int32_t mode) {
  for (const auto& alias : kFilterModes) {
    if (alias.value == mode) {
      return alias.name;
    }
  }
  return "unknown";
}

J2534Range parseJ2534Range(std::string_view text) {
  // Copied before the prefix is cut off, so the messages quote the argument as it was typed.
  const std::string original(text);
  J2534Range range;
  range.mode = takeJ2534Mode(text);
  // Splits at the first dash; a further one stays in the end part for parseHex to judge.
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    throw ArgumentError("J2534 range '" + original + "' is not [incl:|excl:]START-END");
  }
  range.start = static_cast<uint32_t>(parseHex(text.substr(0, dash), UINT32_MAX, "range start"));
  range.end = static_cast<uint32_t>(parseHex(text.substr(dash + 1), UINT32_MAX, "range end"));
  // Equal bounds are accepted and name a single identifier, while "200-100" is refused.
  if (range.end < range.start) {
    throw ArgumentError("J2534 range '" + original + "' ends before it starts");
  }
  return range;
}

J2534Pattern parseJ2534Pattern(std::string_view text) {
  const std::string original(text);
  J2534Pattern pattern;
  pattern.mode = takeJ2534Mode(text);
  std::array<std::string_view, 4> fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t colon = text.find(':');
    // The first three fields must be followed by a colon and the fourth must not. "7FF:0:123"
    // fails at its third field for lack of a colon, and "7FF:0:123:0:1" at its fourth for having
    // one more.
    if ((colon == std::string_view::npos) != (i + 1 == fields.size())) {
      throw ArgumentError("J2534 pattern '" + original +
                          "' is not [incl:|excl:]MASKID:MASKDATA:PATTERNID:PATTERNDATA");
    }
    fields[i] = text.substr(0, colon);
    // The last field has no colon, and npos + 1 would wrap to 0 and return the same text again,
    // hence the separate case.
    text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  }
  // All four fields are hexadecimal; the identifiers are limited to 32 bits and the data fields to
  // 64.
  pattern.maskId = static_cast<uint32_t>(parseHex(fields[0], UINT32_MAX, "mask identifier"));
  pattern.maskData = parseHex(fields[1], UINT64_MAX, "mask data");
  pattern.patternId = static_cast<uint32_t>(parseHex(fields[2], UINT32_MAX, "pattern identifier"));
  pattern.patternData = parseHex(fields[3], UINT64_MAX, "pattern data");
  return pattern;
}

bool parseOnOff(std::string_view text, std::string_view what) {
  return lookUp(kOnOff, text, std::string(what) + " setting", "on or off");
}

eFilteredBusload parseFilteredBusload(std::string_view text) {
  return lookUp(kFilteredBusloads, text, "filtered bus-load mode", "off, hw or hw-sw");
}

const std::vector<OptionSpec>& channelFilterOptions() {
  // Static, because callers such as joinOptions receive it as a span, which does not own the
  // elements.
  static const std::vector<OptionSpec> options{
      {"filter-mode", '\0', "MODE", "driver filter mode: standard, j2534, extended, j2534-2, none"},
      {"accept-id", '\0', "ID", "enable an identifier (hex) in the driver's table; repeatable"},
      {"accept-all", '\0', "", "enable every identifier in the driver's table"},
      {"id-offset", '\0', "N", "identifier offset of the driver's table"},
      {"hw-extended", '\0', "on|off", "switch extended identifiers in the hardware on or off"},
      {"j2534-range", '\0', "[incl:|excl:]START-END", "J2534 range filter (hex); repeatable"},
      {"j2534-pattern", '\0', "[incl:|excl:]MID:MDATA:PID:PDATA",
       "J2534 mask-and-pattern filter (hex); repeatable"},
  };
  return options;
}

ChannelFilters parseChannelFilters(const ParsedArgs& args) {
  // Options with a single value use their last occurrence, while identifiers, ranges and patterns
  // keep every occurrence in command-line order.
  ChannelFilters filters;
  if (auto mode = args.value("filter-mode")) {
    filters.mode = parseFilterMode(*mode);
  }
  for (const auto& id : args.values("accept-id")) {
    filters.acceptIds.push_back(static_cast<uint32_t>(parseHex(id, UINT32_MAX, "identifier")));
  }
  filters.acceptAll = args.has("accept-all");
  if (auto offset = args.value("id-offset")) {
    filters.idOffset =
        static_cast<uint32_t>(parseUnsigned(*offset, UINT32_MAX, "identifier offset"));
  }
  if (auto state = args.value("hw-extended")) {
    filters.hwExtended = parseOnOff(*state, "hardware extended identifiers");
  }
  for (const auto& range : args.values("j2534-range")) {
    filters.ranges.push_back(parseJ2534Range(range));
  }
  for (const auto& pattern : args.values("j2534-pattern")) {
    filters.patterns.push_back(parseJ2534Pattern(pattern));
  }
  filters.effectiveMode();  // rejects what cannot be combined before any driver call
  return filters;
}

}  // namespace velcan
