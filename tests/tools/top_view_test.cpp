#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/frame_notation.h"
#include "core/id_table.h"
#include "core/top_view.h"

namespace velcan {
namespace {

TEST(IdTable, CountsEachIdentifierOfEachNetAndSortsThem) {
  IdTable table;
  table.add(0, parseFrame("7FF#01"), 100);
  table.add(1, parseFrame("123#02"), 200);
  table.add(0, parseFrame("00000123#03"), 300);
  table.add(0, parseFrame("123#04"), 400);
  table.add(0, parseFrame("123#05"), 1400);
  const std::vector<IdRow> rows = table.takeRows();
  ASSERT_EQ(rows.size(), 4U);
  // By identifier, a standard one before the extended one of its value, then by net.
  EXPECT_EQ(formatId(rows[0].stats.last), "123");
  EXPECT_EQ(rows[0].stats.net, 0U);
  EXPECT_EQ(rows[0].stats.count, 2U);
  EXPECT_EQ(rows[0].stats.periodMicros, 1000U);
  EXPECT_EQ(rows[1].stats.net, 1U);
  EXPECT_EQ(rows[1].stats.count, 1U);
  EXPECT_FALSE(rows[1].stats.periodMicros.has_value()) << "one frame has no period";
  EXPECT_EQ(formatId(rows[2].stats.last), "00000123");
  EXPECT_EQ(formatId(rows[3].stats.last), "7FF");
  EXPECT_EQ(rows[0].sinceRefresh, 2U);

  table.add(0, parseFrame("123#06"), 1900);
  const std::vector<IdRow> next = table.takeRows();
  EXPECT_EQ(next[0].stats.count, 3U);
  EXPECT_EQ(next[0].sinceRefresh, 1U) << "frames since the rows were taken last";
  EXPECT_EQ(next[3].sinceRefresh, 0U);

  table.clear();
  EXPECT_TRUE(table.takeRows().empty());
}

TEST(IdTable, MarksTheBytesTheLastFrameChanged) {
  IdTable table;
  table.add(0, parseFrame("123#112233"), 0);
  EXPECT_EQ(table.takeRows()[0].stats.changed, 0) << "nothing to compare the first with";
  table.add(0, parseFrame("123#11AA33"), 10);
  EXPECT_EQ(table.takeRows()[0].stats.changed, 0b010);
  table.add(0, parseFrame("123#11AA3344"), 20);
  EXPECT_EQ(table.takeRows()[0].stats.changed, 0b1000) << "a new byte counts as changed";
  table.add(0, parseFrame("123#11"), 30);
  EXPECT_EQ(table.takeRows()[0].stats.changed, 0) << "bytes that went are not shown";
  table.add(0, parseFrame("123#R"), 40);
  EXPECT_EQ(table.takeRows()[0].stats.changed, 0);
}

TEST(IdTable, MarksChangesBeyondTheThirtySecondByteOfAnFdFrame) {
  IdTable table;
  const std::string zeros(126, '0');
  table.add(0, parseFrame("123##0" + zeros + "00"), 0);
  table.add(0, parseFrame("123##1" + zeros + "01"), 10);
  EXPECT_EQ(table.takeRows()[0].stats.changed, uint64_t{1} << 63);
}

TEST(TopView, ShowsAnFdFramesLengthInTwoDigits) {
  IdTable table;
  table.add(0, parseFrame("123##1112233445566778899"), 0);
  table.add(0, parseFrame("7FF##2AA"), 0);
  const std::vector<NetSummary> nets{{"can0", 0, 2, 0, "can0"}};
  const std::vector<std::string> lines = formatTopView(nets, table.takeRows(), {});
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[2],
            "     123         1      1.0          -  [12]  11 22 33 44 55 66 77 88 99 00 00 00");
  EXPECT_EQ(lines[3], "     7FF         1      1.0          -  [01]  AA");
}

TEST(IdTable, TakesThePeriodAcrossTheStampsWrap) {
  IdTable table;
  table.add(0, parseFrame("123#"), 0xFFFFFF00U);
  table.add(0, parseFrame("123#"), 0x00000100U);
  EXPECT_EQ(table.takeRows()[0].stats.periodMicros, 0x200U);
}

TEST(TopView, ShowsTheNetsAndOneLinePerIdentifier) {
  IdTable table;
  table.add(0, parseFrame("123#DEADBEEF"), 1000);
  table.add(0, parseFrame("123#DEADBEEE"), 101000);
  table.add(0, parseFrame("1ABCDEF0#R3"), 5000);
  const std::vector<IdRow> rows = table.takeRows();
  const std::vector<NetSummary> nets{{"VIRTUAL_DEVICE_1_CH1", 123, 3, 7, "virt1_ch1_27"}};
  TopViewSettings settings;
  settings.seconds = 0.5;
  EXPECT_EQ(formatTopView(nets, rows, settings),
            (std::vector<std::string>{
                "VIRTUAL_DEVICE_1_CH1  bus load 1.23 %, 3 frames, 7 lost",
                "      ID     COUNT   RATE/s  PERIOD/ms  LEN  DATA",
                "     123         2      4.0    100.000  [4]  DE AD BE EE",
                "1ABCDEF0         1      2.0          -  [3]  remote request",
            }));
  settings.markChanges = true;
  EXPECT_EQ(formatTopView(nets, rows, settings)[2],
            "     123         2      4.0    100.000  [4]  DE AD BE \x1b[7mEE\x1b[0m");
}

TEST(TopView, HasANetColumnForMoreThanOneNet) {
  IdTable table;
  table.add(1, parseFrame("123#"), 0);
  const std::vector<NetSummary> nets{{"net1", std::nullopt, 0, 0, "net1"},
                                     {"VIRTUAL_DEVICE_2_CH1", 0, 1, 0, "virt2_ch1_30"}};
  TopViewSettings settings;
  settings.showNets = true;
  EXPECT_EQ(formatTopView(nets, table.takeRows(), settings),
            (std::vector<std::string>{
                "net1                  bus load not told, 0 frames, 0 lost",
                "VIRTUAL_DEVICE_2_CH1  bus load 0.00 %, 1 frame, 0 lost",
                "NET                         ID     COUNT   RATE/s  PERIOD/ms  LEN  DATA",
                "VIRTUAL_DEVICE_2_CH1       123         1      1.0          -  [0]",
            }));
}

// Two nets with 8-byte frames, as `top VIRTUAL_DEVICE_2_CH1 VIRTUAL_DEVICE_3_CH1` shows them.
std::vector<std::string> twoNetView(std::optional<std::size_t> columns) {
  IdTable table;
  table.add(0, parseFrame("123#DEADBEEFDEADBEEF"), 0);
  table.add(1, parseFrame("1ABCDEF0#0011223344556677"), 0);
  const std::vector<NetSummary> nets{{"VIRTUAL_DEVICE_2_CH1", 17, 1, 0, "virt2_ch1_30"},
                                     {"VIRTUAL_DEVICE_3_CH1", 17, 1, 0, "virt3_ch1_33"}};
  TopViewSettings settings;
  settings.showNets = true;
  settings.markChanges = true;
  settings.columns = columns;
  return formatTopView(nets, table.takeRows(), settings);
}

TEST(TopView, GoesByShortNamesAndClosesUpWhereTheLongOnesDoNotFit) {
  const std::vector<std::string> wide = twoNetView(std::nullopt);
  EXPECT_EQ(wide[3],
            "VIRTUAL_DEVICE_2_CH1       123         1      1.0          -  [8]  "
            "DE AD BE EF DE AD BE EF");
  EXPECT_EQ(twoNetView(120), wide) << "long names where they fit";
  const std::vector<std::string> narrow = twoNetView(80);
  EXPECT_EQ(narrow, (std::vector<std::string>{
                        "virt2_ch1_30  bus load 0.17 %, 1 frame, 0 lost",
                        "virt3_ch1_33  bus load 0.17 %, 1 frame, 0 lost",
                        "NET                 ID    COUNT  RATE/s PERIOD/ms  LEN  DATA",
                        std::string("virt2_ch1_30       123        1     1.0         -  [8]  ") +
                            "DE AD BE EF DE AD BE EF",
                        std::string("virt3_ch1_33  1ABCDEF0        1     1.0         -  [8]  ") +
                            "00 11 22 33 44 55 66 77",
                    }));
  for (const std::string& line : narrow) {
    EXPECT_LE(line.size(), 80U) << line;
  }
}

TEST(TopView, FitsTheScreenInWidthAndRowsKeepingTheHead) {
  std::vector<std::string> lines = {"net line", "head", "id 1", "id 2", "id 3", "id 4"};
  EXPECT_EQ(fitTopView(lines, 2, 80, 24, "keys"),
            (std::vector<std::string>{"net line", "head", "id 1", "id 2", "id 3", "id 4", "keys"}));
  EXPECT_EQ(fitTopView(lines, 2, 80, 6, "keys"),
            (std::vector<std::string>{"net line", "head", "id 1", "id 2", "... 2 more identifiers",
                                      "keys"}));
  EXPECT_EQ(fitTopView(lines, 2, 80, 4, "keys"),
            (std::vector<std::string>{"net line", "head", "... 4 more identifiers", "keys"}))
      << "the head stays where identifiers go";
  EXPECT_EQ(fitTopView(lines, 2, 3, 24, "keys")[0], "net");
  // Marks of changed bytes take no room, and a cut inside one ends it.
  const std::vector<std::string> marked =
      fitTopView({"h", "123  AA \x1b[7mBB\x1b[0m CC"}, 1, 9, 24, "");
  EXPECT_EQ(marked[1], "123  AA \x1b[7mB\x1b[0m");
  EXPECT_EQ(fitTopView({"h", "12 \x1b[7mBB\x1b[0m"}, 1, 5, 24, "")[1], "12 \x1b[7mBB\x1b[0m");
  // Every line of a view of many identifiers stays within a screen of 80 by 24.
  std::vector<std::string> many = twoNetView(80);
  for (int i = 0; i < 40; ++i) {
    many.push_back(many.back() + " and more than eighty columns of it, which a screen would wrap");
  }
  const std::vector<std::string> screen = fitTopView(many, 3, 80, 24, "q quit  p pause  c clear");
  EXPECT_EQ(screen.size(), 24U);
  EXPECT_EQ(screen[22], "... 23 more identifiers");  // 42 identifiers, 19 shown
  for (const std::string& line : screen) {
    EXPECT_LE(line.size(), 80U) << line;
  }
}

}  // namespace
}  // namespace velcan
