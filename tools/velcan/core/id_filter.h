#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velcan {

// A filter of the command line, applied by the tool to frames already received:
// "id:mask" passes a frame when frame_id & mask == id & mask, "id~mask" when that does not hold.
struct IdFilter {
  uint32_t id = 0;
  uint32_t mask = 0;
  bool inverted = false;

  bool passes(uint32_t frameId) const { return ((frameId & mask) == (id & mask)) != inverted; }
  bool operator==(const IdFilter&) const = default;
};

// "123:7FF" or "123~7FF", both numbers in hex.
IdFilter parseIdFilter(std::string_view text);

// A frame passes a set of filters when any of them passes it; an empty set passes every frame.
bool passesAny(std::span<const IdFilter> filters, uint32_t frameId);

// A net with filters of its own, as candump writes it: "NET" or "NET,123:7FF,200~700".
struct NetSpec {
  int32_t net = 0;
  std::vector<IdFilter> filters;
};
NetSpec parseNetSpec(std::string_view text);

}  // namespace velcan
