#include "filters/kernel_filters.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "kit/frame_bits.h"

namespace Vel::SocketCan {

namespace {

// Inclusive identifier ranges, sorted and apart.
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kAllIdMask = CAN_EFF_MASK;
constexpr uint32_t kKindFlags = CAN_EFF_FLAG | CAN_RTR_FLAG;

Ranges normalized(Ranges ranges) {
  std::sort(ranges.begin(), ranges.end());
  Ranges merged;
  for (const auto& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().second + 1U) {
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

Ranges without(const Ranges& from, const Ranges& removed) {
  Ranges result;
  for (auto [first, last] : from) {
    for (const auto& [cutFirst, cutLast] : removed) {
      if (cutLast < first || cutFirst > last) {
        continue;
      }
      if (cutFirst > first) {
        result.emplace_back(first, cutFirst - 1);
      }
      if (cutLast >= last) {
        first = last + 1;  // nothing left; last + 1 > last ends the range below
        break;
      }
      first = cutLast + 1;
    }
    if (first <= last) {
      result.emplace_back(first, last);
    }
  }
  return result;
}

Ranges clippedTo(const Ranges& ranges, uint32_t maxId) {
  Ranges result;
  for (const auto& [first, last] : ranges) {
    if (first <= maxId) {
      result.emplace_back(first, std::min(last, maxId));
    }
  }
  return result;
}

// The identifiers the table enables: entry i stands for offset + i.
Ranges tableRanges(const Kit::FilterState& filters) {
  Ranges ranges;
  for (uint32_t i = 0; i < kIdentifierCount; ++i) {
    if (filters.ids[i] != 1) {
      continue;
    }
    const uint32_t id = filters.idOffset + i;
    if (!ranges.empty() && ranges.back().second + 1 == id) {
      ranges.back().second = id;
    } else {
      ranges.emplace_back(id, id);
    }
  }
  return ranges;
}

// Exclusive ranges veto; inclusive ones, if any, must vouch.
Ranges j2534Ranges(const Kit::FilterState& filters) {
  Ranges included;
  Ranges excluded;
  for (int i = 0; i < filters.rangeCount; ++i) {
    const Kit::J2534Range& range = filters.ranges[i];
    (range.mode == e_J2534_MODE_EXCL ? excluded : included)
        .emplace_back(range.startId, range.endId);
  }
  if (included.empty()) {
    included.emplace_back(0, kAllIdMask);
  }
  return without(normalized(included), normalized(excluded));
}

enum class Kinds { Standard, Extended, Both };

// One entry per aligned power-of-two block of each range. Standard-only entries stay within 11
// bits: beyond them the kernel would drop the high bits of the mask and match every identifier.
bool appendBlocks(std::vector<can_filter>& list, const Ranges& ranges, Kinds kinds) {
  const uint32_t maxId = kinds == Kinds::Standard ? Kit::kMaxStandardId : Kit::kMaxExtendedId;
  for (auto [first, last] : clippedTo(ranges, maxId)) {
    for (;;) {
      uint32_t size = first == 0 ? uint32_t{1} << 29 : first & (~first + 1);
      while (size > 1 && (size - 1 > last - first)) {
        size >>= 1;
      }
      const uint32_t blockMask = ~(size - 1) & kAllIdMask;
      can_filter entry{};
      switch (kinds) {
        case Kinds::Standard:
          entry = {first, (blockMask & CAN_SFF_MASK) | CAN_EFF_FLAG};
          break;
        case Kinds::Extended:
          entry = {first | CAN_EFF_FLAG, blockMask | CAN_EFF_FLAG};
          break;
        case Kinds::Both:
          entry = {first, blockMask};
          break;
      }
      list.push_back(entry);
      if (list.size() > kMaxKernelFilters) {
        return false;
      }
      if (last - first < size) {
        break;  // the block ends the range
      }
      first += size;
    }
  }
  return true;
}

KernelFilter exactly(std::vector<can_filter> list, bool join = false) {
  KernelFilter filter;
  filter.exact = true;
  filter.join = join;
  filter.list = std::move(list);
  return filter;
}

KernelFilter everyFrame(bool exact) {
  KernelFilter filter;
  filter.exact = exact;
  filter.list.push_back({0, 0});
  return filter;
}

KernelFilter ofRanges(const Ranges& ranges, Kinds kinds) {
  std::vector<can_filter> list;
  if (!appendBlocks(list, ranges, kinds)) {
    return everyFrame(false);
  }
  return exactly(std::move(list));
}

// Mask-and-pattern filters that look at the identifier only: inclusive ones as entries of
// their own, exclusive ones as inverted entries that a frame must all match.
KernelFilter ofPatterns(const Kit::FilterState& filters, bool standardOnly) {
  bool anyInclusive = false;
  bool anyExclusive = false;
  for (int i = 0; i < filters.patternCount; ++i) {
    const Kit::J2534Pattern& pattern = filters.patterns[i];
    if (pattern.maskData != 0) {
      return everyFrame(false);
    }
    (pattern.mode == e_J2534_MODE_EXCL ? anyExclusive : anyInclusive) = true;
  }
  if (anyInclusive && anyExclusive) {
    return everyFrame(false);
  }
  std::vector<can_filter> list;
  if (!anyExclusive && !anyInclusive) {
    list.push_back(standardOnly ? can_filter{0, CAN_EFF_FLAG} : can_filter{0, 0});
    return exactly(std::move(list));
  }
  for (int i = 0; i < filters.patternCount; ++i) {
    const Kit::J2534Pattern& pattern = filters.patterns[i];
    const uint32_t mask = pattern.maskId & kAllIdMask;
    const uint32_t id = pattern.patternId & mask;
    if (anyInclusive) {
      if (!standardOnly) {
        list.push_back({id, mask});
      } else if (id <= Kit::kMaxStandardId) {
        // A pattern with bits above 11 set matches no standard frame.
        list.push_back({id, (mask & CAN_SFF_MASK) | CAN_EFF_FLAG});
      }
    } else {
      list.push_back({id | CAN_INV_FILTER, mask});
    }
  }
  if (anyExclusive && standardOnly) {
    list.push_back({0, CAN_EFF_FLAG});
  }
  const bool join = anyExclusive && list.size() > 1;
  return exactly(std::move(list), join);
}

bool entryMatches(const can_filter& entry, canid_t frameId) {
  canid_t id = entry.can_id;
  canid_t mask = entry.can_mask;
  const bool inverted = (id & CAN_INV_FILTER) != 0;
  if ((mask & CAN_EFF_FLAG) != 0 && (id & CAN_EFF_FLAG) == 0) {
    mask &= CAN_SFF_MASK | kKindFlags;
  }
  id &= mask;
  return ((frameId & mask) == id) != inverted;
}

}  // namespace

KernelFilter kernelFilterFor(const Kit::FilterState& filters) {
  const bool standardOnly = filters.hwExtended == 0;
  switch (filters.mode) {
    case e_FILTER_MODE_STANDARD:
      return ofRanges(tableRanges(filters), Kinds::Standard);
    case e_FILTER_MODE_EXTENDED:
      if (standardOnly) {
        return exactly({});
      }
      return ofRanges(tableRanges(filters), Kinds::Extended);
    case e_FILTER_MODE_J2534:
      return ofRanges(j2534Ranges(filters), standardOnly ? Kinds::Standard : Kinds::Both);
    case e_FILTER_MODE_J2534_2:
      return ofPatterns(filters, standardOnly);
    default:
      if (standardOnly) {
        return exactly({{0, CAN_EFF_FLAG}});
      }
      return everyFrame(true);
  }
}

KernelFilter withEchoesOf(KernelFilter filter, const canfd_frame* frames, int count) {
  const bool passesAll = std::any_of(filter.list.begin(), filter.list.end(),
                                     [](const can_filter& entry) { return entry.can_mask == 0; });
  if (passesAll && !filter.join) {
    return filter;
  }
  filter.exact = false;
  if (!filter.join) {
    for (int i = 0; i < count && filter.list.size() <= kMaxKernelFilters; ++i) {
      const bool extended = (frames[i].can_id & CAN_EFF_FLAG) != 0;
      // Data and remote frames alike: the kind flag stays out of the mask.
      const canid_t mask = CAN_EFF_FLAG | (extended ? CAN_EFF_MASK : CAN_SFF_MASK);
      const can_filter entry{frames[i].can_id & mask, mask};
      if (std::none_of(filter.list.begin(), filter.list.end(), [&](const can_filter& known) {
            return known.can_id == entry.can_id && known.can_mask == entry.can_mask;
          })) {
        filter.list.push_back(entry);
      }
    }
    if (filter.list.size() <= kMaxKernelFilters) {
      return filter;
    }
  }
  return everyFrame(false);
}

bool kernelPasses(const KernelFilter& filter, const can_frame& frame) {
  const auto matches = [&](const can_filter& entry) { return entryMatches(entry, frame.can_id); };
  if (filter.join) {
    return std::all_of(filter.list.begin(), filter.list.end(), matches);
  }
  return std::any_of(filter.list.begin(), filter.list.end(), matches);
}

}  // namespace Vel::SocketCan
