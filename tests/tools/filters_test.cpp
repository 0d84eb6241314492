/*
 * Checks how filter texts become filter values and what those values let through. Candump-style
 * items go through parseIdFilter or addFilter into a FilterSet, which is then asked about frames
 * built by parseFrame; parseNetSpec puts a net in front of such items. The channel filters are a
 * second group with their own range and pattern notations, a filter mode derived from what is set,
 * and a path from command-line words through parseArgs to ChannelFilters. Malformed text must end
 * in ArgumentError in both groups.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/channel_filters.h"
#include "core/errors.h"
#include "core/frame_notation.h"
#include "core/id_filter.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

// The identifier and mask are 32-bit words whose top bits are flags: 80000000 for extended,
// 40000000 for remote, 20000000 for error. The flags come from the number of digits as well as
// from the digits themselves, so the expected words differ from the text.
TEST(IdFilter, ParsesBothKindsWithCandumpsFlags) {
  EXPECT_EQ(parseIdFilter("123:7FF"), (IdFilter{0x123, 0x7FF, false}));
  EXPECT_EQ(parseIdFilter("123~7ff"), (IdFilter{0x123, 0x7FF, true}));
  EXPECT_EQ(parseIdFilter("0x100:0x700"), (IdFilter{0x100, 0x700, false}));
  // Eight digits: an extended identifier.
  EXPECT_EQ(parseIdFilter("1ABCDEF0:1FFFFFFF"), (IdFilter{0x9ABCDEF0, 0x1FFFFFFF, false}));
  // Eight digits set the extended flag even on a small identifier, so 00000123 becomes 80000123
  // and not 123.
  EXPECT_EQ(parseIdFilter("00000123:DFFFFFFF"), (IdFilter{0x80000123, 0xDFFFFFFF, false}));
  // The error flag never stays in a mask; the extended flag on a standard identifier leaves
  // the standard identifier's bits to compare.
  EXPECT_EQ(parseIdFilter("123:FFFFFFFF"), (IdFilter{0x123, 0xC00007FF, false}));
  // 3FFFFFFF loses the error bit 20000000 and becomes 1FFFFFFF, while the identifier gains the
  // extended flag: 12345678 becomes 92345678.
  EXPECT_EQ(parseIdFilter("12345678:3FFFFFFF"), (IdFilter{0x92345678, 0x1FFFFFFF, false}));
}

// The last text has nine hex digits in its mask, one more than 32 bits can hold.
TEST(IdFilter, RefusesMalformedFilters) {
  for (const char* text :
       {"", "123", "123:", ":7FF", "12G:7FF", "123=7FF", "123:7FF:1", "123:100000000"}) {
    EXPECT_THROW(parseIdFilter(text), ArgumentError) << text;
  }
}

// One row of the tables below: the filters are added in the order given, then a single frame is
// put to the finished set.
struct MatchCase {
  std::vector<std::string> filters;  // items of candump's notation, as after a net's name
  std::string frame;
  bool passes;
};

// The three suites below share this one test body, so a new matching rule needs a new row and no
// new code.
class FilterMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(FilterMatch, PassesAsCandumpDocumentsIt) {
  FilterSet set;
  for (const auto& text : GetParam().filters) {
    addFilter(set, text);
  }
  EXPECT_EQ(set.passes(parseFrame(GetParam().frame)), GetParam().passes);
}

// A frame matches when its identifier and the filter's agree in the masked bits. For 100:700, 1FF
// & 700 is 100 and passes, while 200 & 700 is 200 and does not. Several filters are alternatives,
// so 555 passes 123:7FF together with 123~7FF through the second one.
INSTANTIATE_TEST_SUITE_P(
    Conventions, FilterMatch,
    testing::Values(MatchCase{{}, "123#", true},  // no filter passes everything
                    MatchCase{{"123:7FF"}, "123#", true}, MatchCase{{"123:7FF"}, "124#", false},
                    MatchCase{{"100:700"}, "1FF#", true},  // only the masked bits count
                    MatchCase{{"100:700"}, "200#", false},
                    MatchCase{{"123~7FF"}, "123#", false},  // inverted
                    MatchCase{{"123~7FF"}, "124#", true},
                    MatchCase{{"123:7FF", "200:7FF"}, "200#", true},  // any of several
                    MatchCase{{"123:7FF", "200:7FF"}, "300#", false},
                    MatchCase{{"123:7FF", "123~7FF"}, "555#", true},
                    MatchCase{{"000:000"}, "1FFFFFFF#", true},  // empty mask passes all
                    MatchCase{{"000~000"}, "000#", false}));    // and its inverse none

// The frames of one test, of each kind: standard and extended identifier 123, data and remote.
const char* const kStandard = "123#11";
// The same number as the standard identifier, made extended by its eight digits alone, so that a
// difference in the outcome can come from the flags and not from the identifier.
const char* const kExtended = "00000123#22";
const char* const kRemote = "123#R";
const char* const kExtendedRemote = "00000123#R";

// A flag counts only if the mask includes it. The extended frame 123 is the word 80000123: under
// the mask 7FF it becomes 123 and matches, under C00007FF it stays 80000123 and does not. To ask
// for data frames, the mask must hold 40000000 while the identifier leaves it clear.
INSTANTIATE_TEST_SUITE_P(
    Flags, FilterMatch,
    testing::Values(
        // "123:7FF matches CAN ID 123, including EFF and RTR frames"
        MatchCase{{"123:7FF"}, kStandard, true}, MatchCase{{"123:7FF"}, kExtended, true},
        MatchCase{{"123:7FF"}, kRemote, true}, MatchCase{{"123:7FF"}, kExtendedRemote, true},
        // "123:C00007FF matches CAN ID 123, only SFF and non-RTR frames"
        MatchCase{{"123:C00007FF"}, kStandard, true}, MatchCase{{"123:C00007FF"}, kExtended, false},
        MatchCase{{"123:C00007FF"}, kRemote, false},
        MatchCase{{"123:C00007FF"}, kExtendedRemote, false},
        // "12345678:DFFFFFFF matches only extended CAN ID 12345678"
        MatchCase{{"12345678:DFFFFFFF"}, "12345678#", true},
        MatchCase{{"12345678:DFFFFFFF"}, "12345678#R", false},
        MatchCase{{"12345678:DFFFFFFF"}, "678#", false},
        MatchCase{{"00000123:DFFFFFFF"}, kExtended, true},
        MatchCase{{"00000123:DFFFFFFF"}, kStandard, false},
        MatchCase{{"00000123:DFFFFFFF"}, kRemote, false},
        // Extended frames only, whatever their identifier; and remote frames only.
        MatchCase{{"80000000:80000000"}, kExtendedRemote, true},
        MatchCase{{"80000000:80000000"}, kRemote, false},
        MatchCase{{"40000000:40000000"}, kRemote, true},
        MatchCase{{"40000000:40000000"}, kExtended, false},
        // Inverted with flags: everything but the standard data frame 123.
        MatchCase{{"123~C00007FF"}, kStandard, false}, MatchCase{{"123~C00007FF"}, kExtended, true},
        MatchCase{{"123~C00007FF"}, kRemote, true},
        // A standard identifier with the extended flag in the mask compares 11 bits only.
        MatchCase{{"123:DFFFFFFF"}, kStandard, true}, MatchCase{{"123:DFFFFFFF"}, kExtended, false},
        // "0~0": no data frames at all; "0:0": all of them.
        MatchCase{{"0~0"}, kStandard, false}, MatchCase{{"0:0"}, kExtendedRemote, true}));

// Joining turns the alternatives into conditions that must hold together: 123 lies in 100:700 but
// fails 123~7FF, so it passes without j and not with it. An error mask is no identifier filter. It
// neither lets 124 past 123:7FF nor takes away the default of a set that has no filters.
INSTANTIATE_TEST_SUITE_P(
    JoinAndErrorMask, FilterMatch,
    testing::Values(
        // j: every filter must pass, here "an identifier 100 to 1FF but not 123".
        MatchCase{{"100:700", "123~7FF", "j"}, "124#", true},
        MatchCase{{"100:700", "123~7FF", "j"}, "123#", false},
        MatchCase{{"100:700", "123~7FF", "J"}, "200#", false},
        MatchCase{{"100:700", "123~7FF"}, "123#", true},  // without j any passes
        MatchCase{{"j"}, kStandard, true},                // join of nothing passes all
        // An error mask alone leaves the data frames to the default: all pass.
        MatchCase{{"#FFFFFFFF"}, kStandard, true},
        MatchCase{{"0~0", "#FFFFFFFF"}, kStandard, false},
        MatchCase{{"123:7FF", "#000000FF"}, "124#", false}));

// The items may come in any mixture, since each one changes its own part of the set: the filter
// list, the error mask or the join flag.
TEST(FilterSet, KeepsTheErrorMaskAndJoin) {
  FilterSet set;
  for (const char* item : {"123:7FF", "#FFFFFFFF", "j"}) {
    addFilter(set, item);
  }
  EXPECT_EQ(set, (FilterSet{{{0x123, 0x7FF, false}}, true, 0xFFFFFFFF}));
  // Each text gets a fresh set, so one refusal cannot influence the next. "#" lacks digits, and
  // #100000000 needs 33 bits.
  for (const char* item : {"#", "#G", "#100000000", "x", "jj"}) {
    FilterSet bad;
    EXPECT_THROW(addFilter(bad, item), ArgumentError) << item;
  }
}

// A net may be given by name or by number; the long and the short name used here both stand for
// net 27.
TEST(NetSpec, TakesTheNetAndItsFilters) {
  const NetSpec plain = parseNetSpec("VIRTUAL_DEVICE_1_CH1");
  EXPECT_EQ(plain.net, 27);
  EXPECT_EQ(plain.filters, FilterSet{});

  const NetSpec filtered = parseNetSpec("28,123:7FF,200~700");
  EXPECT_EQ(filtered.net, 28);
  EXPECT_EQ(filtered.filters.ids,
            (std::vector<IdFilter>{{0x123, 0x7FF, false}, {0x200, 0x700, true}}));
  EXPECT_FALSE(filtered.filters.join);

  // The j stands between two filters and still holds for both, so its place in the list does not
  // matter.
  const NetSpec joined = parseNetSpec("virt1_ch1_27,400:700,#FF,j,401~7FF");
  EXPECT_EQ(joined.net, 27);
  EXPECT_EQ(joined.filters, (FilterSet{{{0x400, 0x700, false}, {0x401, 0x7FF, true}}, true, 0xFF}));

  // An empty item is refused wherever it stands, and so is a filter without a mask, as in 27,123.
  for (const char* text : {"", ",123:7FF", "27,", "27,,123:7FF", "27,123"}) {
    EXPECT_THROW(parseNetSpec(text), ArgumentError) << text;
  }
}

TEST(ChannelFilters, ParseTheJ2534Notations) {
  // Without a prefix the mode is inclusive, and the prefix is read in either case.
  EXPECT_EQ(parseJ2534Range("100-1FF"), (J2534Range{J2534_MODE_INCL, 0x100, 0x1FF}));
  EXPECT_EQ(parseJ2534Range("EXCL:7E0-7EF"), (J2534Range{J2534_MODE_EXCL, 0x7E0, 0x7EF}));
  EXPECT_EQ(parseJ2534Range("incl:5-5"), (J2534Range{J2534_MODE_INCL, 5, 5}));
  // The four numbers are kept in the order they are written, after the mode.
  EXPECT_EQ(parseJ2534Pattern("excl:7FF:FF00000000000000:123:1100000000000000"),
            (J2534Pattern{J2534_MODE_EXCL, 0x7FF, 0xFF00000000000000, 0x123, 0x1100000000000000}));
  EXPECT_EQ(parseJ2534Pattern("7FF:FFFFFFFFFFFFFFFF:123:0"),
            (J2534Pattern{J2534_MODE_INCL, 0x7FF, UINT64_MAX, 0x123, 0}));
  // A range must not run downwards, so 1FF-100 is refused, whereas 5-5 above is a valid range of
  // one identifier.
  for (const char* text : {"", "100", "1FF-100", "incl:", "both:1-2", "1-2-3", "-5"}) {
    EXPECT_THROW(parseJ2534Range(text), ArgumentError) << text;
  }
  // Data values hold up to 64 bits; the third text has 17 hex digits and would overflow.
  for (const char* text :
       {"", "7FF:FF:123", "7FF:FF:123:11:1", "7FF:1FFFFFFFFFFFFFFFF:123:0", "excl:", "g:b:c:d"}) {
    EXPECT_THROW(parseJ2534Pattern(text), ArgumentError) << text;
  }
}

// When no mode is set, it follows from the kind of filter present. Ranges and patterns each imply
// a different mode, so having both is an error until the caller names a mode, which then wins.
TEST(ChannelFilters, ImplyTheModeTheirFiltersNeed) {
  ChannelFilters none;
  EXPECT_EQ(none.effectiveMode(), FILTER_MODE_NOFILTER);
  ChannelFilters ids;
  ids.acceptIds = {0x123};
  EXPECT_EQ(ids.effectiveMode(), FILTER_MODE_STANDARD);
  ChannelFilters all;
  all.acceptAll = true;
  EXPECT_EQ(all.effectiveMode(), FILTER_MODE_STANDARD);
  ChannelFilters ranges;
  ranges.ranges = {J2534Range{}};
  EXPECT_EQ(ranges.effectiveMode(), FILTER_MODE_J2534);
  ChannelFilters patterns;
  patterns.patterns = {J2534Pattern{}};
  EXPECT_EQ(patterns.effectiveMode(), FILTER_MODE_J2534_2);
  ChannelFilters both = ranges;
  both.patterns = patterns.patterns;
  EXPECT_THROW(both.effectiveMode(), ArgumentError);
  both.mode = FILTER_MODE_J2534;
  EXPECT_EQ(both.effectiveMode(), FILTER_MODE_J2534);
}

// Repeated options add up in the order given, and the parsed words still need a second step,
// parseChannelFilters, which checks the values.
TEST(ChannelFilters, ParseFromTheCommandLine) {
  const std::vector<std::string> words{"--accept-id",   "123",      "--accept-id",   "7E8",
                                       "--id-offset",   "0x10",     "--hw-extended", "off",
                                       "--j2534-range", "excl:1-2", "--filter-mode", "j2534"};
  const ChannelFilters filters = parseChannelFilters(parseArgs(channelFilterOptions(), words));
  EXPECT_EQ(filters.mode, FILTER_MODE_J2534);
  EXPECT_EQ(filters.acceptIds, (std::vector<uint32_t>{0x123, 0x7E8}));
  // The offset is written in hex: 0x10 is 16.
  EXPECT_EQ(filters.idOffset, 16U);
  EXPECT_EQ(filters.hwExtended, false);
  // Three states are kept apart here: on, off and not given. Testing the optional for presence
  // alone would confuse off with on.
  EXPECT_FALSE(parseChannelFilters(ParsedArgs()).hwExtended.has_value());
  const std::vector<std::string> on{"--hw-extended", "ON"};
  EXPECT_EQ(parseChannelFilters(parseArgs(channelFilterOptions(), on)).hwExtended, true);
  const std::vector<std::string> bad{"--hw-extended", "yes"};
  EXPECT_THROW(parseChannelFilters(parseArgs(channelFilterOptions(), bad)), ArgumentError);
  EXPECT_FALSE(filters.acceptAll);
  EXPECT_EQ(filters.ranges, (std::vector<J2534Range>{{J2534_MODE_EXCL, 1, 2}}));

  // Each option is valid by itself; the clash already throws while parsing, without a call to
  // effectiveMode.
  const std::vector<std::string> clash{"--j2534-range", "1-2", "--j2534-pattern", "1:2:3:4"};
  EXPECT_THROW(parseChannelFilters(parseArgs(channelFilterOptions(), clash)), ArgumentError);
}

TEST(ChannelFilters, NameModesBothWays) {
  const std::vector<std::pair<std::string, eFilterModes>> cases{
      {"standard", FILTER_MODE_STANDARD}, {"j2534", FILTER_MODE_J2534},
      {"extended", FILTER_MODE_EXTENDED}, {"j2534-2", FILTER_MODE_J2534_2},
      {"none", FILTER_MODE_NOFILTER},     {"FILTER_MODE_J2534_2", FILTER_MODE_J2534_2}};
  for (const auto& [text, mode] : cases) {
    EXPECT_EQ(parseFilterMode(text), mode) << text;
    // The name must lead back to the same mode but need not be the text that was parsed, since
    // j2534-2 and FILTER_MODE_J2534_2 share one mode.
    EXPECT_EQ(parseFilterMode(filterModeName(mode)), mode);
  }
  EXPECT_THROW(parseFilterMode("all"), ArgumentError);
  EXPECT_EQ(parseFilteredBusload("hw-sw"), FILTERED_BUSLOAD_HW_SW_FILTER);
  EXPECT_EQ(parseFilteredBusload("HW"), FILTERED_BUSLOAD_HW_FILTER);
  EXPECT_EQ(parseFilteredBusload("off"), FILTERED_BUSLOAD_OFF);
  EXPECT_THROW(parseFilteredBusload("sw"), ArgumentError);
}

}  // namespace
}  // namespace velcan
