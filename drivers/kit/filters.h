#pragma once

#include <cstdint>

#include "abi/driver_records.h"
#include "kit/frame_bits.h"

// The reception filters of one handle. The filter mode picks the one filter that decides:
//   0 standard: only standard frames pass, those whose identifier the table enables;
//   1 J2534:    the range filters decide, for standard and extended frames alike;
//   2 extended: only extended frames pass, those whose identifier the table enables;
//   3 J2534-2:  the mask-and-pattern filters decide, for both kinds;
//   4 none:     every frame passes.
// Table entry i stands for identifier offset + i. The J2534 filters of a mode pass a frame
// when no exclusive filter matches it and, if there is any inclusive filter, one of those
// matches. Before all of this, a handle with hardware extended identifiers off drops every
// extended frame. Filters of the modes not selected are kept for when they are.
namespace Vel::Kit {

inline constexpr int kMaxJ2534Ranges = 10;
inline constexpr int kMaxJ2534Patterns = 10;

struct J2534Range {
  int32_t mode;  // e_J2534Mode
  uint32_t startId;
  uint32_t endId;
};

struct J2534Pattern {
  int32_t mode;  // e_J2534Mode
  uint32_t maskId;
  uint32_t patternId;
  uint32_t reserved;
  uint64_t maskData;
  uint64_t patternData;
};

struct FilterState {
  int32_t mode;
  uint32_t idOffset;
  uint8_t hwExtended;
  uint8_t rangeCount;
  uint8_t patternCount;
  uint8_t reserved;
  uint8_t ids[kIdentifierCount];  // 1: enabled
  J2534Range ranges[kMaxJ2534Ranges];
  J2534Pattern patterns[kMaxJ2534Patterns];
};

// What a newly opened handle starts with: no filter, hardware extended identifiers on, an
// empty table at offset 0 and no J2534 filters.
void resetFilters(FilterState& filters);

int32_t setFilterMode(FilterState& filters, int32_t mode);
int32_t addId(FilterState& filters, int32_t id);
int32_t deleteId(FilterState& filters, int32_t id);
int32_t addIdArray(FilterState& filters, const uint8_t* flags);
void deleteIdArray(FilterState& filters);
void enableAllIds(FilterState& filters, bool enable);
bool allIdsEnabled(const FilterState& filters);
void idStatus(const FilterState& filters, st_id_array& ids);
int32_t setIdOffset(FilterState& filters, uint32_t offset);
int32_t addRange(FilterState& filters, int32_t mode, uint32_t startId, uint32_t endId);
int32_t addPattern(FilterState& filters, int32_t mode, uint32_t maskId, uint64_t maskData,
                   uint32_t patternId, uint64_t patternData);

// Whether the filter counts are within their limits. A state another process can write may
// hold any counts; the functions here never look beyond the limits whatever the counts say.
bool filterCountsValid(const FilterState& filters);
// Brings the counts back within their limits.
void repairFilterCounts(FilterState& filters);

// The controller's part: hardware extended identifiers and the identifier table.
bool passesHardwareFilter(const FilterState& filters, const st_canmsg& frame);
// Everything: what the handle receives.
bool passesFilters(const FilterState& filters, const st_canmsg& frame);

// Data bytes 0 to 7 as one number, byte 0 the most significant; bytes from len on count as 0.
uint64_t dataAsNumber(const st_canmsg& frame);

}  // namespace Vel::Kit
