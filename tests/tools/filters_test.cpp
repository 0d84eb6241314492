#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/channel_filters.h"
#include "core/errors.h"
#include "core/id_filter.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

TEST(IdFilter, ParsesBothKinds) {
  EXPECT_EQ(parseIdFilter("123:7FF"), (IdFilter{0x123, 0x7FF, false}));
  EXPECT_EQ(parseIdFilter("123~7ff"), (IdFilter{0x123, 0x7FF, true}));
  EXPECT_EQ(parseIdFilter("1ABCDEF0:1FFFFFFF"), (IdFilter{0x1ABCDEF0, 0x1FFFFFFF, false}));
  EXPECT_EQ(parseIdFilter("0x100:0x700"), (IdFilter{0x100, 0x700, false}));
}

TEST(IdFilter, RefusesMalformedFilters) {
  for (const char* text :
       {"", "123", "123:", ":7FF", "12G:7FF", "123=7FF", "123:7FF:1", "123:100000000"}) {
    EXPECT_THROW(parseIdFilter(text), ArgumentError) << text;
  }
}

struct MatchCase {
  std::vector<std::string> filters;
  uint32_t id;
  bool passes;
};

class IdFilterMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(IdFilterMatch, PassesWhenAnyFilterPasses) {
  std::vector<IdFilter> filters;
  for (const auto& text : GetParam().filters) {
    filters.push_back(parseIdFilter(text));
  }
  EXPECT_EQ(passesAny(filters, GetParam().id), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(
    Conventions, IdFilterMatch,
    testing::Values(MatchCase{{}, 0x123, true},  // no filter passes everything
                    MatchCase{{"123:7FF"}, 0x123, true}, MatchCase{{"123:7FF"}, 0x124, false},
                    MatchCase{{"100:700"}, 0x1FF, true},  // only the masked bits count
                    MatchCase{{"100:700"}, 0x200, false},
                    MatchCase{{"123~7FF"}, 0x123, false},  // inverted
                    MatchCase{{"123~7FF"}, 0x124, true},
                    MatchCase{{"123:7FF", "200:7FF"}, 0x200, true},  // any of several
                    MatchCase{{"123:7FF", "200:7FF"}, 0x300, false},
                    MatchCase{{"123:7FF", "123~7FF"}, 0x555, true},
                    MatchCase{{"000:000"}, 0x1FFFFFFF, true},  // empty mask passes all
                    MatchCase{{"000~000"}, 0x0, false}));      // and its inverse none

TEST(NetSpec, TakesTheNetAndItsFilters) {
  const NetSpec plain = parseNetSpec("VIRTUAL_DEVICE_1_CH1");
  EXPECT_EQ(plain.net, 27);
  EXPECT_TRUE(plain.filters.empty());

  const NetSpec filtered = parseNetSpec("28,123:7FF,200~700");
  EXPECT_EQ(filtered.net, 28);
  EXPECT_EQ(filtered.filters, (std::vector<IdFilter>{{0x123, 0x7FF, false}, {0x200, 0x700, true}}));

  for (const char* text : {"", ",123:7FF", "27,", "27,,123:7FF", "27,123"}) {
    EXPECT_THROW(parseNetSpec(text), ArgumentError) << text;
  }
}

TEST(ChannelFilters, ParseTheJ2534Notations) {
  EXPECT_EQ(parseJ2534Range("100-1FF"), (J2534Range{J2534_MODE_INCL, 0x100, 0x1FF}));
  EXPECT_EQ(parseJ2534Range("EXCL:7E0-7EF"), (J2534Range{J2534_MODE_EXCL, 0x7E0, 0x7EF}));
  EXPECT_EQ(parseJ2534Range("incl:5-5"), (J2534Range{J2534_MODE_INCL, 5, 5}));
  EXPECT_EQ(parseJ2534Pattern("excl:7FF:FF00000000000000:123:1100000000000000"),
            (J2534Pattern{J2534_MODE_EXCL, 0x7FF, 0xFF00000000000000, 0x123, 0x1100000000000000}));
  EXPECT_EQ(parseJ2534Pattern("7FF:FFFFFFFFFFFFFFFF:123:0"),
            (J2534Pattern{J2534_MODE_INCL, 0x7FF, UINT64_MAX, 0x123, 0}));
  for (const char* text : {"", "100", "1FF-100", "incl:", "both:1-2", "1-2-3", "-5"}) {
    EXPECT_THROW(parseJ2534Range(text), ArgumentError) << text;
  }
  for (const char* text :
       {"", "7FF:FF:123", "7FF:FF:123:11:1", "7FF:1FFFFFFFFFFFFFFFF:123:0", "excl:", "g:b:c:d"}) {
    EXPECT_THROW(parseJ2534Pattern(text), ArgumentError) << text;
  }
}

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

TEST(ChannelFilters, ParseFromTheCommandLine) {
  const std::vector<std::string> words{"--accept-id",   "123",      "--accept-id",   "7E8",
                                       "--id-offset",   "0x10",     "--hw-extended", "off",
                                       "--j2534-range", "excl:1-2", "--filter-mode", "j2534"};
  const ChannelFilters filters = parseChannelFilters(parseArgs(channelFilterOptions(), words));
  EXPECT_EQ(filters.mode, FILTER_MODE_J2534);
  EXPECT_EQ(filters.acceptIds, (std::vector<uint32_t>{0x123, 0x7E8}));
  EXPECT_EQ(filters.idOffset, 16U);
  EXPECT_EQ(filters.hwExtended, false);
  EXPECT_FALSE(parseChannelFilters(ParsedArgs()).hwExtended.has_value());
  const std::vector<std::string> on{"--hw-extended", "ON"};
  EXPECT_EQ(parseChannelFilters(parseArgs(channelFilterOptions(), on)).hwExtended, true);
  const std::vector<std::string> bad{"--hw-extended", "yes"};
  EXPECT_THROW(parseChannelFilters(parseArgs(channelFilterOptions(), bad)), ArgumentError);
  EXPECT_FALSE(filters.acceptAll);
  EXPECT_EQ(filters.ranges, (std::vector<J2534Range>{{J2534_MODE_EXCL, 1, 2}}));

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
