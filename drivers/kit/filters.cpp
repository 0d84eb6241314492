#include "kit/filters.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "kit/status.h"

namespace Vel::Kit {

namespace {

bool validJ2534Mode(int32_t mode) { return mode == e_J2534_MODE_EXCL || mode == e_J2534_MODE_INCL; }

// Table entry of an identifier, or -1 when it lies outside the table's window. The offset is
// read once: what is checked is what indexes the table.
int64_t entryOf(const FilterState& filters, uint32_t id) {
  const uint32_t offset = *static_cast<const volatile uint32_t*>(&filters.idOffset);
  if (id < offset || id - offset >= kIdentifierCount) {
    return -1;
  }
  return static_cast<int64_t>(id - offset);
}

bool tableEnables(const FilterState& filters, const st_canmsg& frame) {
  const int64_t entry = entryOf(filters, frame.id);
  return entry >= 0 && filters.ids[entry] == 1;
}

// A filter count read once and bounded by its limit: one that another process overwrote
// cannot lead beyond the filters.
int countWithin(const uint8_t& count, int limit) {
  return std::min<int>(*static_cast<const volatile uint8_t*>(&count), limit);
}

// Exclusive filters veto; inclusive ones, if any, must vouch.
template <typename Filter, typename Matches>
bool passesJ2534(const Filter* filters, int count, Matches matches) {
  bool anyInclusive = false;
  bool included = false;
  for (int i = 0; i < count; ++i) {
    const bool match = matches(filters[i]);
    if (filters[i].mode == e_J2534_MODE_EXCL) {
      if (match) {
        return false;
      }
    } else {
      anyInclusive = true;
      included = included || match;
    }
  }
  return !anyInclusive || included;
}

}  // namespace

void resetFilters(FilterState& filters) {
  std::memset(&filters, 0, sizeof filters);
  filters.mode = e_FILTER_MODE_NOFILTER;
  filters.hwExtended = 1;
}

int32_t setFilterMode(FilterState& filters, int32_t mode) {
  if (mode < e_FILTER_MODE_STANDARD || mode > e_FILTER_MODE_NOFILTER) {
    return CAN_INVALID_PARAMETER;
  }
  filters.mode = mode;
  return CAN_SUCCESS;
}

int32_t addId(FilterState& filters, int32_t id) {
  const int64_t entry = id < 0 ? -1 : entryOf(filters, static_cast<uint32_t>(id));
  if (entry < 0) {
    return CAN_INVALID_PARAMETER;
  }
  if (filters.ids[entry] == 1) {
    return CAN_ID_ALREADY_ENABLED;
  }
  filters.ids[entry] = 1;
  return CAN_SUCCESS;
}

int32_t deleteId(FilterState& filters, int32_t id) {
  const int64_t entry = id < 0 ? -1 : entryOf(filters, static_cast<uint32_t>(id));
  if (entry < 0) {
    return CAN_INVALID_PARAMETER;
  }
  if (filters.ids[entry] != 1) {
    return CAN_ID_NOT_ENABLED;
  }
  filters.ids[entry] = 0;
  return CAN_SUCCESS;
}

int32_t addIdArray(FilterState& filters, const uint8_t* flags) {
  if (flags == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  for (uint32_t i = 0; i < kIdentifierCount; ++i) {
    if (flags[i] == 1) {
      filters.ids[i] = 1;
    }
  }
  return CAN_SUCCESS;
}

void deleteIdArray(FilterState& filters) { std::memset(filters.ids, 0, sizeof filters.ids); }

void enableAllIds(FilterState& filters, bool enable) {
  std::memset(filters.ids, enable ? 1 : 0, sizeof filters.ids);
}

bool allIdsEnabled(const FilterState& filters) {
  return std::all_of(std::begin(filters.ids), std::end(filters.ids),
                     [](uint8_t entry) { return entry == 1; });
}

void idStatus(const FilterState& filters, st_id_array& ids) {
  std::memcpy(ids.identifierArray, filters.ids, sizeof filters.ids);
}

int32_t setIdOffset(FilterState& filters, uint32_t offset) {
  if (offset > kMaxExtendedId - (kIdentifierCount - 1)) {
    return CAN_INVALID_PARAMETER;
  }
  filters.idOffset = offset;
  return CAN_SUCCESS;
}

int32_t addRange(FilterState& filters, int32_t mode, uint32_t startId, uint32_t endId) {
  if (!validJ2534Mode(mode) || startId > endId || endId > kMaxExtendedId) {
    return CAN_INVALID_PARAMETER;
  }
  const int count = countWithin(filters.rangeCount, kMaxJ2534Ranges);
  if (count == kMaxJ2534Ranges) {
    return CAN_TOO_MANY_J2534_RANGES;
  }
  filters.ranges[count] = {mode, startId, endId};
  filters.rangeCount = static_cast<uint8_t>(count + 1);
  return CAN_SUCCESS;
}

int32_t addPattern(FilterState& filters, int32_t mode, uint32_t maskId, uint64_t maskData,
                   uint32_t patternId, uint64_t patternData) {
  if (!validJ2534Mode(mode) || maskId > kMaxExtendedId || patternId > kMaxExtendedId) {
    return CAN_INVALID_PARAMETER;
  }
  const int count = countWithin(filters.patternCount, kMaxJ2534Patterns);
  if (count == kMaxJ2534Patterns) {
    return CAN_TOO_MANY_J2534_2_FILTERS;
  }
  filters.patterns[count] = {mode, maskId, patternId, 0, maskData, patternData};
  filters.patternCount = static_cast<uint8_t>(count + 1);
  return CAN_SUCCESS;
}

uint64_t dataAsNumber(const st_canmsg& frame) {
  const uint32_t bytes = frame.len < kMaxDataBytes ? frame.len : kMaxDataBytes;
  uint64_t value = 0;
  for (uint32_t i = 0; i < kMaxDataBytes; ++i) {
    value = (value << 8) | (i < bytes ? frame.data[i] : 0U);
  }
  return value;
}

bool filterCountsValid(const FilterState& filters) {
  return filters.rangeCount <= kMaxJ2534Ranges && filters.patternCount <= kMaxJ2534Patterns;
}

void repairFilterCounts(FilterState& filters) {
  filters.rangeCount = static_cast<uint8_t>(countWithin(filters.rangeCount, kMaxJ2534Ranges));
  filters.patternCount = static_cast<uint8_t>(countWithin(filters.patternCount, kMaxJ2534Patterns));
}

bool passesHardwareFilter(const FilterState& filters, const st_canmsg& frame) {
  const bool extended = frame.extended != 0;
  if (extended && filters.hwExtended == 0) {
    return false;
  }
  switch (filters.mode) {
    case e_FILTER_MODE_STANDARD:
      return !extended && tableEnables(filters, frame);
    case e_FILTER_MODE_EXTENDED:
      return extended && tableEnables(filters, frame);
    default:
      return true;
  }
}

bool passesFilters(const FilterState& filters, const st_canmsg& frame) {
  if (!passesHardwareFilter(filters, frame)) {
    return false;
  }
  switch (filters.mode) {
    case e_FILTER_MODE_J2534:
      return passesJ2534(filters.ranges, countWithin(filters.rangeCount, kMaxJ2534Ranges),
                         [&](const J2534Range& range) {
                           return frame.id >= range.startId && frame.id <= range.endId;
                         });
    case e_FILTER_MODE_J2534_2: {
      const uint64_t data = dataAsNumber(frame);
      return passesJ2534(filters.patterns, countWithin(filters.patternCount, kMaxJ2534Patterns),
                         [&](const J2534Pattern& p) {
                           return (frame.id & p.maskId) == (p.patternId & p.maskId) &&
                                  (data & p.maskData) == (p.patternData & p.maskData);
                         });
    }
    default:
      return true;
  }
}

}  // namespace Vel::Kit
