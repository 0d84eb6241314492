#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "frame.h"

namespace velcan {

// What the live view knows of one identifier on one net.
struct IdStats {
  std::size_t net = 0;  // the net's place among the nets watched
  uint32_t id = 0;
  bool extended = false;
  uint64_t count = 0;
  // The time between its last two frames by the driver's stamps, in microseconds; none until
  // the second frame.
  std::optional<uint32_t> periodMicros;
  Frame last;
  // Bit i set: data byte i of the last frame differs from the frame before it, or is new.
  uint64_t changed = 0;
};

// One line of the view: an identifier's numbers and its frames since the view was drawn last.
struct IdRow {
  IdStats stats;
  uint64_t sinceRefresh = 0;
};

// The identifiers seen on the nets of a live view, as cansniffer keeps them.
class IdTable {
 public:
  // A frame received on the net with the driver's time stamp, the low 32 bits of its clock in
  // microseconds: two frames of one identifier are taken to be less than 71 minutes apart.
  void add(std::size_t net, const Frame& frame, uint32_t stamp);
  // Forgets every identifier.
  void clear() { m_entries.clear(); }
  // Every identifier, sorted by identifier (a standard one before the extended one of the
  // same value), then by net; each with its frames since the last call, which starts the next
  // count.
  std::vector<IdRow> takeRows();

 private:
  struct Entry {
    IdStats stats;
    uint32_t lastStamp = 0;
    uint64_t countAtRefresh = 0;
  };
  using Key = std::tuple<uint32_t, bool, std::size_t>;  // identifier, extended, net
  std::map<Key, Entry> m_entries;
};

}  // namespace velcan
