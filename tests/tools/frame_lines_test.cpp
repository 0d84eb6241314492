#include <gtest/gtest.h>

#include <string>

#include "core/frame_lines.h"
#include "core/frame_notation.h"
#include "core/frame_time.h"

namespace velcan {
namespace {

struct LogCase {
  uint64_t wallMicros;
  std::string channel;
  std::string frame;
  std::string line;
};

class LogLine : public testing::TestWithParam<LogCase> {};

TEST_P(LogLine, HasTheExactLayoutOfCandump) {
  const LogCase& c = GetParam();
  EXPECT_EQ(formatLogLine(c.wallMicros, c.channel, parseFrame(c.frame)), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Format, LogLine,
    testing::Values(LogCase{1734876000123456, "net27", "123#DEADBEEF",
                            "(1734876000.123456) net27 123#DEADBEEF"},
                    LogCase{0, "VIRTUAL_DEVICE_1_CH1", "000#",
                            "(0000000000.000000) VIRTUAL_DEVICE_1_CH1 000#"},
                    LogCase{1000002, "c", "1ABCDEF0#01.02", "(0000000001.000002) c 1ABCDEF0#0102"},
                    LogCase{999999, "c", "7FF#R", "(0000000000.999999) c 7FF#R"},
                    LogCase{12345678901000000, "c", "7FF#R3", "(12345678901.000000) c 7FF#R3"}));

TEST(ConsoleLine, PadsTheNetAndShowsBytesOrRemote) {
  EXPECT_EQ(formatConsoleLine("net27", 8, parseFrame("123#DEADBEEF")),
            "  net27     123   [4]  DE AD BE EF");
  EXPECT_EQ(formatConsoleLine("VIRTUAL_DEVICE_1_CH1", 3, parseFrame("1ABCDEF0#01")),
            "  VIRTUAL_DEVICE_1_CH1  1ABCDEF0   [1]  01");
  EXPECT_EQ(formatConsoleLine("n", 1, parseFrame("7FF#R2")), "  n  7FF   [2]  remote request");
  EXPECT_EQ(formatConsoleLine("n", 1, parseFrame("000#")), "  n  000   [0]");
}

TEST(LostNotice, SaysHowManyAndWhere) {
  EXPECT_EQ(formatLostNotice("net27", 1), "1 frame lost on net27 before the next frame");
  EXPECT_EQ(formatLostNotice("net27", 12), "12 frames lost on net27 before the next frame");
  EXPECT_EQ(formatLostNotice("net27", 255),
            "255 or more frames lost on net27 before the next frame");
}

TEST(FrameClock, TakesWallTimeFromTheWallClockAndIntervalsFromTheSteadyOne) {
  FrameClock clock;
  const FrameTime first = clock.place(1734876000000000, 5000);
  EXPECT_EQ(first.wallMicros, 1734876000000000U);
  EXPECT_EQ(first.sinceFirst, 0U);
  EXPECT_EQ(first.sincePrevious, 0U);
  // A wall clock set back meanwhile changes the absolute time but makes no negative interval.
  const FrameTime second = clock.place(1734875000000000, 5123);
  EXPECT_EQ(second.wallMicros, 1734875000000000U);
  EXPECT_EQ(second.sincePrevious, 123U);
  EXPECT_EQ(second.sinceFirst, 123U);
  const FrameTime sameBatch = clock.place(1734875000000000, 5123);
  EXPECT_EQ(sameBatch.sincePrevious, 0U);
  const FrameTime third = clock.place(1734875000001000, 7000);
  EXPECT_EQ(third.sincePrevious, 1877U);
  EXPECT_EQ(third.sinceFirst, 2000U);
}

TEST(FrameClock, CountsAnEarlierSteadyReadingAsNoTime) {
  FrameClock clock;
  clock.place(0, 1000);
  const FrameTime earlier = clock.place(0, 900);
  EXPECT_EQ(earlier.sincePrevious, 0U);
  EXPECT_EQ(earlier.sinceFirst, 0U);
}

TEST(TimePrefix, FormatsEachMode) {
  FrameTime time;
  time.wallMicros = 1734876000123456;
  time.sinceFirst = 61000042;
  time.sincePrevious = 1500;
  EXPECT_EQ(formatTimePrefix(TimeMode::None, time), "");
  EXPECT_EQ(formatTimePrefix(TimeMode::Absolute, time), "(1734876000.123456) ");
  EXPECT_EQ(formatTimePrefix(TimeMode::Delta, time), "(000.001500) ");
  EXPECT_EQ(formatTimePrefix(TimeMode::Zero, time), "(061.000042) ");
  time.sincePrevious = 1234000007;
  EXPECT_EQ(formatTimePrefix(TimeMode::Delta, time), "(1234.000007) ");
  EXPECT_EQ(parseTimeMode("a"), TimeMode::Absolute);
  EXPECT_EQ(parseTimeMode("Delta"), TimeMode::Delta);
  EXPECT_EQ(parseTimeMode("z"), TimeMode::Zero);
  EXPECT_EQ(parseTimeMode("none"), TimeMode::None);
  EXPECT_ANY_THROW(parseTimeMode("x"));
}

}  // namespace
}  // namespace velcan
