#include "kit/filters.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kit/status.h"

namespace Vel::Kit {
namespace {

st_canmsg frame(uint32_t id, bool extended, std::initializer_list<uint8_t> data = {}) {
  st_canmsg f{};
  f.id = id;
  f.extended = extended ? 1 : 0;
  f.len = static_cast<uint8_t>(data.size());
  size_t i = 0;
  for (const uint8_t byte : data) {
    f.data[i++] = byte;
  }
  return f;
}

struct FilterCase {
  const char* name;
  std::function<void(FilterState&)> setUp;
  st_canmsg frame;
  bool passes;
};

class FilterModes : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterModes, DecideAsDocumented) {
  FilterState filters;
  resetFilters(filters);
  GetParam().setUp(filters);
  EXPECT_EQ(passesFilters(filters, GetParam().frame), GetParam().passes);
}

void standardWith(FilterState& f, std::initializer_list<int32_t> ids) {
  ASSERT_EQ(setFilterMode(f, e_FILTER_MODE_STANDARD), CAN_SUCCESS);
  for (const int32_t id : ids) {
    ASSERT_EQ(addId(f, id), CAN_SUCCESS);
  }
}

void j2534With(FilterState& f, std::initializer_list<J2534Range> ranges) {
  ASSERT_EQ(setFilterMode(f, e_FILTER_MODE_J2534), CAN_SUCCESS);
  for (const J2534Range& r : ranges) {
    ASSERT_EQ(addRange(f, r.mode, r.startId, r.endId), CAN_SUCCESS);
  }
}

void patternWith(FilterState& f, int32_t mode, uint32_t maskId, uint64_t maskData,
                 uint32_t patternId, uint64_t patternData) {
  ASSERT_EQ(setFilterMode(f, e_FILTER_MODE_J2534_2), CAN_SUCCESS);
  ASSERT_EQ(addPattern(f, mode, maskId, maskData, patternId, patternData), CAN_SUCCESS);
}

const auto kNothing = [](FilterState&) {};

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterModes,
    testing::Values(
        FilterCase{"NoFilterPassesStandard", kNothing, frame(0x123, false), true},
        FilterCase{"NoFilterPassesExtended", kNothing, frame(0x1234567, true), true},
        FilterCase{"HwExtendedOffDropsExtended", [](FilterState& f) { f.hwExtended = 0; },
                   frame(0x1234567, true), false},
        FilterCase{"HwExtendedOffKeepsStandard", [](FilterState& f) { f.hwExtended = 0; },
                   frame(0x123, false), true},
        FilterCase{"StandardEnabledId", [](FilterState& f) { standardWith(f, {0x123}); },
                   frame(0x123, false), true},
        FilterCase{"StandardOtherId", [](FilterState& f) { standardWith(f, {0x123}); },
                   frame(0x124, false), false},
        FilterCase{"StandardDropsExtended", [](FilterState& f) { standardWith(f, {0x123}); },
                   frame(0x123, true), false},
        FilterCase{"StandardAllEnabled",
                   [](FilterState& f) {
                     standardWith(f, {});
                     enableAllIds(f, true);
                   },
                   frame(0x7FF, false), true},
        FilterCase{"StandardWindowAtOffset",
                   [](FilterState& f) {
                     ASSERT_EQ(setIdOffset(f, 0x100), CAN_SUCCESS);
                     standardWith(f, {0x180});
                   },
                   frame(0x180, false), true},
        FilterCase{"StandardBelowOffset",
                   [](FilterState& f) {
                     ASSERT_EQ(setIdOffset(f, 0x100), CAN_SUCCESS);
                     enableAllIds(f, true);
                     standardWith(f, {});
                   },
                   frame(0x0FF, false), false},
        FilterCase{"ExtendedWindow",
                   [](FilterState& f) {
                     ASSERT_EQ(setIdOffset(f, 0x18FF0000), CAN_SUCCESS);
                     ASSERT_EQ(setFilterMode(f, e_FILTER_MODE_EXTENDED), CAN_SUCCESS);
                     ASSERT_EQ(addId(f, 0x18FF07FF), CAN_SUCCESS);
                   },
                   frame(0x18FF07FF, true), true},
        FilterCase{"ExtendedDropsStandard",
                   [](FilterState& f) {
                     ASSERT_EQ(setFilterMode(f, e_FILTER_MODE_EXTENDED), CAN_SUCCESS);
                     enableAllIds(f, true);
                   },
                   frame(0x123, false), false},
        FilterCase{"J2534NoRangesPassesAll", [](FilterState& f) { j2534With(f, {}); },
                   frame(0x1234567, true), true},
        FilterCase{"J2534InsideInclusive",
                   [](FilterState& f) {
                     j2534With(f, {{e_J2534_MODE_INCL, 0x100, 0x1FF}});
                   },
                   frame(0x1FF, false), true},
        FilterCase{"J2534OutsideInclusive",
                   [](FilterState& f) {
                     j2534With(f, {{e_J2534_MODE_INCL, 0x100, 0x1FF}});
                   },
                   frame(0x200, false), false},
        FilterCase{
            "J2534ExclusiveVetoes",
            [](FilterState& f) {
              j2534With(f, {{e_J2534_MODE_INCL, 0x100, 0x1FF}, {e_J2534_MODE_EXCL, 0x150, 0x150}});
            },
            frame(0x150, false), false},
        FilterCase{"J2534ExclusiveAlone",
                   [](FilterState& f) {
                     j2534With(f, {{e_J2534_MODE_EXCL, 0x150, 0x150}});
                   },
                   frame(0x151, false), true},
        FilterCase{"PatternMatchesIdAndData",
                   [](FilterState& f) {
                     patternWith(f, e_J2534_MODE_INCL, 0x7F0, 0xFF00000000000000, 0x120,
                                 0x3E00000000000000);
                   },
                   frame(0x12A, false, {0x3E, 0x99}), true},
        FilterCase{"PatternDataMismatch",
                   [](FilterState& f) {
                     patternWith(f, e_J2534_MODE_INCL, 0x7F0, 0xFF00000000000000, 0x120,
                                 0x3E00000000000000);
                   },
                   frame(0x12A, false, {0x3F}), false},
        FilterCase{
            "PatternBytesBeyondLengthAreZero",
            [](FilterState& f) { patternWith(f, e_J2534_MODE_INCL, 0, 0x00FF000000000000, 0, 0); },
            [] {
              st_canmsg f = frame(1, false, {0x01});
              f.data[1] = 0x77;  // beyond len: no meaning
              return f;
            }(),
            true},
        FilterCase{
            "PatternExclusive",
            [](FilterState& f) { patternWith(f, e_J2534_MODE_EXCL, 0x1FFFFFFF, 0, 0x18DAF110, 0); },
            frame(0x18DAF110, true), false}),
    [](const testing::TestParamInfo<FilterCase>& param) { return std::string(param.param.name); });

TEST(Filters, IdTableRefusesWhatItCannotHold) {
  FilterState f;
  resetFilters(f);
  EXPECT_EQ(addId(f, 2047), CAN_SUCCESS);
  EXPECT_EQ(addId(f, 2047), CAN_ID_ALREADY_ENABLED);
  EXPECT_EQ(addId(f, 2048), CAN_INVALID_PARAMETER);
  EXPECT_EQ(addId(f, -1), CAN_INVALID_PARAMETER);
  EXPECT_EQ(deleteId(f, 5), CAN_ID_NOT_ENABLED);
  EXPECT_EQ(deleteId(f, 2047), CAN_SUCCESS);
  EXPECT_EQ(addIdArray(f, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(setFilterMode(f, 5), CAN_INVALID_PARAMETER);
  EXPECT_EQ(setIdOffset(f, 0x1FFFFFFF), CAN_INVALID_PARAMETER);
}

TEST(Filters, IdArrayAddsOnlyEntriesOfOne) {
  FilterState f;
  resetFilters(f);
  uint8_t flags[kIdentifierCount] = {};
  flags[3] = 1;
  flags[4] = 2;
  flags[2047] = 1;
  ASSERT_EQ(addIdArray(f, flags), CAN_SUCCESS);
  st_id_array ids{};
  idStatus(f, ids);
  for (uint32_t i = 0; i < kIdentifierCount; ++i) {
    EXPECT_EQ(ids.identifierArray[i], i == 3 || i == 2047 ? 1 : 0) << i;
  }
  EXPECT_FALSE(allIdsEnabled(f));
  enableAllIds(f, true);
  EXPECT_TRUE(allIdsEnabled(f));
  deleteIdArray(f);
  idStatus(f, ids);
  EXPECT_EQ(ids.identifierArray[3], 0);
}

TEST(Filters, LimitsTheNumberOfJ2534Filters) {
  FilterState f;
  resetFilters(f);
  for (int i = 0; i < kMaxJ2534Ranges; ++i) {
    ASSERT_EQ(addRange(f, e_J2534_MODE_INCL, 1, 2), CAN_SUCCESS);
  }
  EXPECT_EQ(addRange(f, e_J2534_MODE_INCL, 1, 2), CAN_TOO_MANY_J2534_RANGES);
  for (int i = 0; i < kMaxJ2534Patterns; ++i) {
    ASSERT_EQ(addPattern(f, e_J2534_MODE_EXCL, 0, 0, 0, 0), CAN_SUCCESS);
  }
  EXPECT_EQ(addPattern(f, e_J2534_MODE_EXCL, 0, 0, 0, 0), CAN_TOO_MANY_J2534_2_FILTERS);
  EXPECT_EQ(addRange(f, e_J2534_MODE_INCL, 3, 2), CAN_INVALID_PARAMETER);
  EXPECT_EQ(addRange(f, 2, 1, 2), CAN_INVALID_PARAMETER);
}

TEST(Filters, HardwareFilterIgnoresTheJ2534Filters) {
  FilterState f;
  resetFilters(f);
  j2534With(f, {{e_J2534_MODE_INCL, 0x100, 0x100}});
  EXPECT_TRUE(passesHardwareFilter(f, frame(0x200, false)));
  EXPECT_FALSE(passesFilters(f, frame(0x200, false)));
}

}  // namespace
}  // namespace Vel::Kit
