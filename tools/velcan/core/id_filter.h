#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "frame.h"

namespace velcan {

// The flags that candump's filters see in a frame's identifier, as SocketCAN's can_id carries
// them above the 29 identifier bits.
inline constexpr uint32_t kExtendedFlag = 0x80000000;
inline constexpr uint32_t kRemoteFlag = 0x40000000;
inline constexpr uint32_t kErrorFlag = 0x20000000;

// A frame's identifier as candump's filters match it: the identifier with the extended and
// remote flags.
uint32_t filterId(const Frame& frame);

// One filter of the command line in candump's notation, applied by the tool to frames already
// received. "id:mask" passes a frame when filterId(frame) & mask == id & mask, "id~mask" when
// that does not hold; both in hex, flags included: an id of 8 digits has the extended flag set,
// so "12345678:DFFFFFFF" passes only the extended frame 12345678, and a mask with the flags
// asks for their values, so "123:C00007FF" passes only the standard data frame 123 while
// "123:7FF" passes 123 of either kind, remote or not. As the kernel applies candump's filters,
// the error flag is taken out of the mask, and a mask with the extended flag on a standard id
// compares the 11 bits of a standard identifier only.
struct IdFilter {
  uint32_t id = 0;
  uint32_t mask = 0;
  bool inverted = false;

  bool passes(const Frame& frame) const {
    return ((filterId(frame) & mask) == (id & mask)) != inverted;
  }
  bool operator==(const IdFilter&) const = default;
};

// "123:7FF", "123~7FF", "12345678:DFFFFFFF".
IdFilter parseIdFilter(std::string_view text);

// The filters of a net: a frame passes when any filter passes it, or with join (candump's
// "j") when every one does; with none, every frame passes. candump's error mask ("#FFFFFFFF")
// is kept to be reported: error frames are a SocketCAN kind of message that this library's
// drivers do not deliver, so it selects nothing.
struct FilterSet {
  std::vector<IdFilter> ids;
  bool join = false;
  std::optional<uint32_t> errorMask;

  bool passes(const Frame& frame) const;
  bool operator==(const FilterSet&) const = default;
};

// Adds one item of candump's notation to a set: "id:mask", "id~mask", "#errmask", or "j" (or
// "J") for join.
void addFilter(FilterSet& set, std::string_view item);

// A net with filters of its own, as candump writes it: "NET" or "NET,123:7FF,200~700,j".
struct NetSpec {
  int32_t net = 0;
  FilterSet filters;
};
NetSpec parseNetSpec(std::string_view text);

}  // namespace velcan
