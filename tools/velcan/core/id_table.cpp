#include "id_table.h"

namespace velcan {
namespace {

// The bytes of `now` that `before` did not have: other values, or beyond its length.
uint64_t changedBytes(const Frame& before, const Frame& now) {
  const auto bytes = now.payload();
  const auto old = before.payload();
  uint64_t mask = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i >= old.size() || bytes[i] != old[i]) {
      mask |= uint64_t{1} << i;
    }
  }
  return mask;
}

}  // namespace

void IdTable::add(std::size_t net, const Frame& frame, uint32_t stamp) {
  auto [position, added] = m_entries.try_emplace(Key{frame.id, frame.extended, net});
  Entry& entry = position->second;
  IdStats& stats = entry.stats;
  if (added) {
    stats.net = net;
    stats.id = frame.id;
    stats.extended = frame.extended;
  } else {
    stats.periodMicros = stamp - entry.lastStamp;  // modulo 2^32, so a wrap between is no matter
    stats.changed = changedBytes(stats.last, frame);
  }
  stats.last = frame;
  ++stats.count;
  entry.lastStamp = stamp;
}

std::vector<IdRow> IdTable::takeRows() {
  std::vector<IdRow> rows;
  rows.reserve(m_entries.size());
  for (auto& [key, entry] : m_entries) {
    rows.push_back({entry.stats, entry.stats.count - entry.countAtRefresh});
    entry.countAtRefresh = entry.stats.count;
  }
  return rows;
}

}  // namespace velcan
