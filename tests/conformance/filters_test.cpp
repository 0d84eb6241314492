// Reception filters of a channel: filter modes, the identifier table and its offset, the J2534
// range and mask-and-pattern filters, and hardware extended identifiers.
#include <cstdio>
#include <functional>
#include <string>

#include "session.h"

namespace Vel::Conformance {
namespace {

CCMSG standard(uint32_t id, std::vector<uint8_t> data = {}) { return message(id, std::move(data)); }
CCMSG extended(uint32_t id, std::vector<uint8_t> data = {}) {
  return message(id, std::move(data), true);
}

// The same identifiers in both kinds, and the edges of the ranges the cases use.
std::vector<CCMSG> mixedTraffic() {
  return {standard(0x0FF), standard(0x100),  standard(0x150),     standard(0x15F),
          standard(0x160), standard(0x1FF),  standard(0x200),     standard(0x7FF),
          extended(0x0FF), extended(0x100),  extended(0x150),     extended(0x1FF),
          extended(0x200), extended(0x1005), extended(0x1FFFFFFF)};
}

// A sender without filters and a receiver whose filters a case sets up.
class Filters : public testing::Test {
 protected:
  // The receiver's view of what the sender put on the bus: identifier, and 'x' for extended.
  std::vector<std::string> received(const std::vector<CCMSG>& sent) {
    sendAll(*sender_, sent);
    settle();
    std::vector<std::string> seen;
    for (const CCMSG& m : drain(*receiver_)) {
      if (m.get_Id() != kMarkerId) {
        seen.push_back(describe(m));
      }
    }
    return seen;
  }
  // Once the watcher, which has no filters, has the marker, the receiver has every frame sent
  // before it.
  void settle() { readUpToMarker(*sender_, *watcher_); }
  static std::string describe(const CCMSG& m) {
    char text[16];
    std::snprintf(text, sizeof text, "%X%s", m.get_Id(), m.get_Extended() != 0 ? "x" : "");
    return text;
  }

  std::unique_ptr<CCanChannel> sender_ = openChannel();
  std::unique_ptr<CCanChannel> receiver_ = openChannel();
  std::unique_ptr<CCanChannel> watcher_ = openChannel();
};

using Strings = std::vector<std::string>;

struct ModeCase {
  const char* name;
  std::function<void(CCanChannel&)> setUp;
  Strings passed;
};

class FilterModes : public Filters, public testing::WithParamInterface<ModeCase> {};

TEST_P(FilterModes, LetThroughWhatTheModeSelects) {
  GetParam().setUp(*receiver_);
  EXPECT_EQ(received(mixedTraffic()), GetParam().passed);
}

void enable(CCanChannel& channel, eFilterModes mode, const std::vector<uint32_t>& ids) {
  ASSERT_EQ(channel.CanSetFilterMode(mode), CAN_SUCCESS);
  for (const uint32_t id : ids) {
    ASSERT_EQ(channel.CanIdAdd(id), CAN_SUCCESS) << id;
  }
}

void ranges(CCanChannel& channel,
            const std::vector<std::tuple<eJ2534Modes, uint32_t, uint32_t>>& list) {
  ASSERT_EQ(channel.CanSetFilterMode(FILTER_MODE_J2534), CAN_SUCCESS);
  for (const auto& [mode, first, last] : list) {
    ASSERT_EQ(channel.CanSetFilterJ2534(mode, first, last), CAN_SUCCESS);
  }
}

const Strings kEverything = {"FF",  "100",  "150",  "15F",  "160",  "1FF",   "200",      "7FF",
                             "FFx", "100x", "150x", "1FFx", "200x", "1005x", "1FFFFFFFx"};

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterModes,
    testing::Values(
        ModeCase{"NoFilter", [](CCanChannel&) {}, kEverything},
        // The standard and extended modes use one table; each mode takes only its own kind.
        ModeCase{"StandardTable",
                 [](CCanChannel& c) {
                   enable(c, FILTER_MODE_STANDARD, {0x100, 0x7FF});
                 },
                 {"100", "7FF"}},
        ModeCase{"ExtendedTable",
                 [](CCanChannel& c) {
                   enable(c, FILTER_MODE_EXTENDED, {0x100, 0x7FF});
                 },
                 {"100x"}},
        ModeCase{"StandardWithEmptyTable",
                 [](CCanChannel& c) { enable(c, FILTER_MODE_STANDARD, {}); },
                 {}},
        ModeCase{"StandardAllEnabled",
                 [](CCanChannel& c) {
                   ASSERT_EQ(c.CanSetFilterMode(FILTER_MODE_STANDARD), CAN_SUCCESS);
                   ASSERT_EQ(c.CanEnableAllIds(ALL_IDS_ENABLED), CAN_SUCCESS);
                 },
                 {"FF", "100", "150", "15F", "160", "1FF", "200", "7FF"}},
        // J2534 filters match both kinds; ends of a range are inside it.
        ModeCase{"J2534Inclusive",
                 [](CCanChannel& c) {
                   ranges(c, {{J2534_MODE_INCL, 0x100, 0x1FF}});
                 },
                 {"100", "150", "15F", "160", "1FF", "100x", "150x", "1FFx"}},
        ModeCase{"J2534Exclusive",
                 [](CCanChannel& c) {
                   ranges(c, {{J2534_MODE_EXCL, 0x150, 0x15F}});
                 },
                 {"FF", "100", "160", "1FF", "200", "7FF", "FFx", "100x", "1FFx", "200x", "1005x",
                  "1FFFFFFFx"}},
        ModeCase{"J2534ExclusiveCutsAHoleInAnInclusive",
                 [](CCanChannel& c) {
                   ranges(c, {{J2534_MODE_INCL, 0x100, 0x1FF}, {J2534_MODE_EXCL, 0x150, 0x15F}});
                 },
                 {"100", "160", "1FF", "100x", "1FFx"}},
        ModeCase{
            "J2534InclusivesJoin",
            [](CCanChannel& c) {
              ranges(c, {{J2534_MODE_INCL, 0xFF, 0xFF}, {J2534_MODE_INCL, 0x1000, 0x1FFFFFFF}});
            },
            {"FF", "FFx", "1005x", "1FFFFFFFx"}},
        ModeCase{
            "J2534WithoutRangesPassesAll",
            [](CCanChannel& c) { ASSERT_EQ(c.CanSetFilterMode(FILTER_MODE_J2534), CAN_SUCCESS); },
            kEverything},
        ModeCase{"J2534_2IdentifierMask",
                 [](CCanChannel& c) {
                   ASSERT_EQ(c.CanSetFilterMode(FILTER_MODE_J2534_2), CAN_SUCCESS);
                   ASSERT_EQ(c.CanSetFilterJ2534_2(J2534_MODE_INCL, 0x1FFFFF00, 0, 0x100, 0),
                             CAN_SUCCESS);
                 },
                 {"100", "150", "15F", "160", "1FF", "100x", "150x", "1FFx"}},
        ModeCase{"J2534_2ExclusiveIdentifier",
                 [](CCanChannel& c) {
                   ASSERT_EQ(c.CanSetFilterMode(FILTER_MODE_J2534_2), CAN_SUCCESS);
                   ASSERT_EQ(c.CanSetFilterJ2534_2(J2534_MODE_EXCL, 0x7FF, 0, 0x1FF, 0),
                             CAN_SUCCESS);
                 },
                 {"FF", "100", "150", "15F", "160", "200", "7FF", "FFx", "100x", "150x", "200x",
                  "1005x", "1FFFFFFFx"}},
        // Ranges are kept, but only the mode selected decides.
        ModeCase{"RangesDoNotCountInTheTableMode",
                 [](CCanChannel& c) {
                   ranges(c, {{J2534_MODE_INCL, 0x100, 0x1FF}});
                   enable(c, FILTER_MODE_STANDARD, {0x7FF});
                 },
                 {"7FF"}},
        // Extended frames are dropped by the controller, before any mode looks at them.
        ModeCase{"HardwareExtendedOff",
                 [](CCanChannel& c) { ASSERT_EQ(c.CanEnableHWExtendedId(false), CAN_SUCCESS); },
                 {"FF", "100", "150", "15F", "160", "1FF", "200", "7FF"}},
        ModeCase{"HardwareExtendedOffInJ2534",
                 [](CCanChannel& c) {
                   ASSERT_EQ(c.CanEnableHWExtendedId(false), CAN_SUCCESS);
                   ranges(c, {{J2534_MODE_INCL, 0x100, 0x1FF}});
                 },
                 {"100", "150", "15F", "160", "1FF"}},
        ModeCase{"HardwareExtendedOffAndOnAgain",
                 [](CCanChannel& c) {
                   ASSERT_EQ(c.CanEnableHWExtendedId(false), CAN_SUCCESS);
                   ASSERT_EQ(c.CanEnableHWExtendedId(true), CAN_SUCCESS);
                 },
                 kEverything}),
    [](const testing::TestParamInfo<ModeCase>& param) { return std::string(param.param.name); });

TEST_F(Filters, J2534_2MatchesDataBytesWithByteZeroMostSignificant) {
  ASSERT_EQ(receiver_->CanSetFilterMode(FILTER_MODE_J2534_2), CAN_SUCCESS);
  // Byte 0 must be 0x21 and byte 2 must be 0x0F in its low nibble, whatever the identifier.
  ASSERT_EQ(receiver_->CanSetFilterJ2534_2(J2534_MODE_INCL, 0, 0xFF000F0000000000ULL, 0,
                                           0x21000F0000000000ULL),
            CAN_SUCCESS);
  EXPECT_EQ(received({standard(1, {0x21, 0x00, 0x0F}), standard(2, {0x21, 0xAA, 0xFF, 0x01}),
                      extended(3, {0x21, 0x00, 0x1F, 0, 0, 0, 0, 0}), standard(4, {0x12, 0, 0x0F}),
                      standard(5, {0x21, 0, 0x0E}), standard(6, {0x21}), standard(7)}),
            (Strings{"1", "2", "3x"}))
      << "bytes beyond the length count as 0";
}

TEST_F(Filters, J2534FilterCountsAreLimitedAndDeletingFreesThem) {
  for (uint32_t i = 0; i < 10; ++i) {
    ASSERT_EQ(receiver_->CanSetFilterJ2534(J2534_MODE_INCL, 0x10U * i, 0x10U * i + 1), CAN_SUCCESS);
    ASSERT_EQ(receiver_->CanSetFilterJ2534_2(J2534_MODE_EXCL, 0x7FF, 0, 0x10U * i, 0), CAN_SUCCESS);
  }
  EXPECT_EQ(receiver_->CanSetFilterJ2534(J2534_MODE_INCL, 0x500, 0x501), CAN_TOO_MANY_J2534_RANGES);
  EXPECT_EQ(receiver_->CanSetFilterJ2534_2(J2534_MODE_INCL, 0x7FF, 0, 0x500, 0),
            CAN_TOO_MANY_J2534_2_FILTERS);

  ASSERT_EQ(receiver_->CanSetFilterMode(FILTER_MODE_J2534), CAN_SUCCESS);
  EXPECT_EQ(received({standard(0x91), standard(0x500)}), Strings{"91"})
      << "the tenth range counts, the refused one does not";

  // Deleting one kind leaves the other.
  ASSERT_EQ(receiver_->CanDeleteFilterJ2534(), CAN_SUCCESS);
  EXPECT_EQ(received({standard(0x91), standard(0x500)}), (Strings{"91", "500"}));
  EXPECT_EQ(receiver_->CanSetFilterJ2534_2(J2534_MODE_INCL, 0x7FF, 0, 0x500, 0),
            CAN_TOO_MANY_J2534_2_FILTERS);
  ASSERT_EQ(receiver_->CanDeleteFilterJ2534_2(), CAN_SUCCESS);
  EXPECT_EQ(receiver_->CanSetFilterJ2534_2(J2534_MODE_INCL, 0x7FF, 0, 0x500, 0), CAN_SUCCESS);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(receiver_->CanSetFilterJ2534(J2534_MODE_EXCL, 0x500, 0x500), CAN_SUCCESS) << i;
  }
}

// The library turns every J2534 mode other than exclusive into inclusive before the driver sees
// it, so mode 5 is an inclusive filter, as the library's rules have it.
TEST_F(Filters, AJ2534ModeOutsideTheListIsInclusive) {
  const auto five = static_cast<eJ2534Modes>(5);
  ASSERT_EQ(receiver_->CanSetFilterMode(FILTER_MODE_J2534), CAN_SUCCESS);
  ASSERT_EQ(receiver_->CanSetFilterJ2534(five, 0x100, 0x100), CAN_SUCCESS);
  EXPECT_EQ(received({standard(0xFF), standard(0x100), standard(0x101)}), Strings{"100"});
  ASSERT_EQ(receiver_->CanSetFilterMode(FILTER_MODE_J2534_2), CAN_SUCCESS);
  ASSERT_EQ(receiver_->CanSetFilterJ2534_2(five, 0x7FF, 0, 0x200, 0), CAN_SUCCESS);
  EXPECT_EQ(received({standard(0x100), standard(0x200)}), Strings{"200"});
}

TEST_F(Filters, RangesAndPatternsOutsideTheIdentifierSpaceAreRefused) {
  EXPECT_EQ(receiver_->CanSetFilterJ2534(J2534_MODE_INCL, 0x200, 0x100), CAN_INVALID_PARAMETER);
  EXPECT_EQ(receiver_->CanSetFilterJ2534(J2534_MODE_INCL, 0, 0x20000000), CAN_INVALID_PARAMETER);
  EXPECT_EQ(receiver_->CanSetFilterJ2534_2(J2534_MODE_INCL, 0x20000000, 0, 0, 0),
            CAN_INVALID_PARAMETER);
  EXPECT_EQ(receiver_->CanSetFilterJ2534_2(J2534_MODE_INCL, 0, 0, 0x20000000, 0),
            CAN_INVALID_PARAMETER);
  // Refused filters take no place.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(receiver_->CanSetFilterJ2534(J2534_MODE_INCL, 1, 1), CAN_SUCCESS) << i;
    ASSERT_EQ(receiver_->CanSetFilterJ2534_2(J2534_MODE_INCL, 1, 0, 1, 0), CAN_SUCCESS) << i;
  }
}

TEST_F(Filters, FilterModeReadsBackAndUnknownModesAreRefused) {
  eFilterModes mode = FILTER_MODE_STANDARD;
  ASSERT_EQ(receiver_->CanGetFilterMode(mode), CAN_SUCCESS);
  EXPECT_EQ(mode, FILTER_MODE_NOFILTER) << "opening with a baud rate turns filtering off";
  for (const eFilterModes set : {FILTER_MODE_STANDARD, FILTER_MODE_J2534, FILTER_MODE_EXTENDED,
                                 FILTER_MODE_J2534_2, FILTER_MODE_NOFILTER}) {
    ASSERT_EQ(receiver_->CanSetFilterMode(set), CAN_SUCCESS);
    ASSERT_EQ(receiver_->CanGetFilterMode(mode), CAN_SUCCESS);
    EXPECT_EQ(mode, set);
  }
  ASSERT_EQ(receiver_->CanSetFilterMode(FILTER_MODE_EXTENDED), CAN_SUCCESS);
  for (const int32_t bad : {5, -1}) {
    EXPECT_EQ(receiver_->CanSetFilterMode(static_cast<eFilterModes>(bad)), CAN_INVALID_PARAMETER);
  }
  ASSERT_EQ(receiver_->CanGetFilterMode(mode), CAN_SUCCESS);
  EXPECT_EQ(mode, FILTER_MODE_EXTENDED) << "a refused mode changes nothing";
}

TEST_F(Filters, SingleIdentifiersSayWhetherTheyWereEnabled) {
  EXPECT_EQ(receiver_->CanIdAdd(0x123), CAN_SUCCESS);
  EXPECT_EQ(receiver_->CanIdAdd(0x123), CAN_ID_ALREADY_ENABLED);
  EXPECT_EQ(receiver_->CanIdDelete(0x123), CAN_SUCCESS);
  EXPECT_EQ(receiver_->CanIdDelete(0x123), CAN_ID_NOT_ENABLED);
  EXPECT_EQ(receiver_->CanIdAdd(2048), CAN_INVALID_PARAMETER) << "outside the table";
  EXPECT_EQ(receiver_->CanIdDelete(0xFFFFFFFF), CAN_INVALID_PARAMETER);
}

TEST_F(Filters, TheTableReadsBackAndArraysAddToIt) {
  ASSERT_EQ(receiver_->CanIdAdd(0), CAN_SUCCESS);
  CIdArray more;
  more.set_IdentifierArray(5, true);
  more.set_IdentifierArray(2047, true);
  ASSERT_EQ(receiver_->CanIdAddArray(more), CAN_SUCCESS);

  CIdArray table;
  table.set_IdentifierArray(100, true);  // to be overwritten
  ASSERT_EQ(receiver_->CanIdStatus(table), CAN_SUCCESS);
  std::vector<uint32_t> enabled;
  for (uint32_t i = 0; i < CIdArray::kSize; ++i) {
    if (table.get_IdentifierArray(i)) {
      enabled.push_back(i);
    }
  }
  EXPECT_EQ(enabled, (std::vector<uint32_t>{0, 5, 2047})) << "an array adds, it does not replace";

  ASSERT_EQ(receiver_->CanSetFilterMode(FILTER_MODE_STANDARD), CAN_SUCCESS);
  EXPECT_EQ(received({standard(0), standard(4), standard(5), standard(0x7FF)}),
            (Strings{"0", "5", "7FF"}));

  ASSERT_EQ(receiver_->CanIdDeleteArray(), CAN_SUCCESS);
  ASSERT_EQ(receiver_->CanIdStatus(table), CAN_SUCCESS);
  for (uint32_t i = 0; i < CIdArray::kSize; ++i) {
    ASSERT_FALSE(table.get_IdentifierArray(i)) << i;
  }
  EXPECT_TRUE(received({standard(0), standard(5)}).empty());
}

TEST_F(Filters, EnableAllIsAskedAfterEveryChange) {
  eAllIds all = ALL_IDS_ENABLED;
  ASSERT_EQ(receiver_->CanAreAllIdsEnabled(all), CAN_SUCCESS);
  EXPECT_EQ(all, ALL_IDS_DISABLED);
  ASSERT_EQ(receiver_->CanEnableAllIds(ALL_IDS_ENABLED), CAN_SUCCESS);
  ASSERT_EQ(receiver_->CanAreAllIdsEnabled(all), CAN_SUCCESS);
  EXPECT_EQ(all, ALL_IDS_ENABLED);
  ASSERT_EQ(receiver_->CanIdDelete(1000), CAN_SUCCESS);
  ASSERT_EQ(receiver_->CanAreAllIdsEnabled(all), CAN_SUCCESS);
  EXPECT_EQ(all, ALL_IDS_DISABLED) << "one identifier off";
  ASSERT_EQ(receiver_->CanIdAdd(1000), CAN_SUCCESS);
  ASSERT_EQ(receiver_->CanAreAllIdsEnabled(all), CAN_SUCCESS);
  EXPECT_EQ(all, ALL_IDS_ENABLED);
  ASSERT_EQ(receiver_->CanEnableAllIds(ALL_IDS_DISABLED), CAN_SUCCESS);
  CIdArray table;
  ASSERT_EQ(receiver_->CanIdStatus(table), CAN_SUCCESS);
  EXPECT_FALSE(table.get_IdentifierArray(1000));
}

// Entry i of the table stands for identifier offset + i, in either table mode.
TEST_F(Filters, TheOffsetMovesTheTablesWindow) {
  uint32_t offset = 99;
  ASSERT_EQ(receiver_->CanGetIdOffset(&offset), CAN_SUCCESS);
  EXPECT_EQ(offset, 0U);
  ASSERT_EQ(receiver_->CanSetIdOffset(0x1000), CAN_SUCCESS);
  ASSERT_EQ(receiver_->CanGetIdOffset(&offset), CAN_SUCCESS);
  EXPECT_EQ(offset, 0x1000U);

  EXPECT_EQ(receiver_->CanIdAdd(0x5), CAN_INVALID_PARAMETER) << "below the window";
  EXPECT_EQ(receiver_->CanIdAdd(0x1000 + 2048), CAN_INVALID_PARAMETER) << "above the window";
  ASSERT_EQ(receiver_->CanIdAdd(0x1005), CAN_SUCCESS);
  ASSERT_EQ(receiver_->CanIdAdd(0x17FF), CAN_SUCCESS);
  CIdArray table;
  ASSERT_EQ(receiver_->CanIdStatus(table), CAN_SUCCESS);
  EXPECT_TRUE(table.get_IdentifierArray(5));
  EXPECT_TRUE(table.get_IdentifierArray(0x7FF));

  ASSERT_EQ(receiver_->CanSetFilterMode(FILTER_MODE_EXTENDED), CAN_SUCCESS);
  EXPECT_EQ(received({extended(0x5), extended(0x1005), extended(0x17FF), extended(0x2005),
                      standard(0x7FF)}),
            (Strings{"1005x", "17FFx"}));

  // The entries stay where they are and stand for the identifiers of the new window.
  ASSERT_EQ(receiver_->CanSetIdOffset(0x2000), CAN_SUCCESS);
  EXPECT_EQ(received({extended(0x1005), extended(0x2005)}), Strings{"2005x"});

  // A window that would reach beyond the widest identifier is refused.
  EXPECT_EQ(receiver_->CanSetIdOffset(0x1FFFFFFF - 2047), CAN_SUCCESS);
  EXPECT_EQ(receiver_->CanSetIdOffset(0x1FFFFFFF - 2046), CAN_INVALID_PARAMETER);
  ASSERT_EQ(receiver_->CanGetIdOffset(&offset), CAN_SUCCESS);
  EXPECT_EQ(offset, 0x1FFFFFFFU - 2047);
  EXPECT_EQ(received({extended(0x1FFFFFFF - 2047 + 4), extended(0x1FFFFFFF - 2047 + 5),
                      extended(0x1FFFFFFF)}),
            (Strings{"1FFFF805x", "1FFFFFFFx"}));
}

TEST_F(Filters, FiltersBelongToOneChannel) {
  auto other = openChannel();
  ASSERT_EQ(receiver_->CanSetFilterMode(FILTER_MODE_STANDARD), CAN_SUCCESS);
  sendAll(*sender_, {standard(1), extended(2)});
  settle();
  EXPECT_TRUE(drain(*receiver_).empty());
  EXPECT_EQ(drain(*other).size(), 3U) << "both frames and the marker";
  eFilterModes mode = FILTER_MODE_STANDARD;
  ASSERT_EQ(other->CanGetFilterMode(mode), CAN_SUCCESS);
  EXPECT_EQ(mode, FILTER_MODE_NOFILTER);
}

}  // namespace
}  // namespace Vel::Conformance
