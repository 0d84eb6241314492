#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "core/errors.h"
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
                    LogCase{12345678901000000, "c", "7FF#R3", "(12345678901.000000) c 7FF#R3"},
                    LogCase{1700000000000000, "can0", "123##1DEADBEEF",
                            "(1700000000.000000) can0 123##1DEADBEEF"},
                    LogCase{1700000000000000, "can0", "1ABCDEF0##211.22",
                            "(1700000000.000000) can0 1ABCDEF0##21122"}));

// Lines as candump prints them: a space, the time and a space (or only a space), the interface
// right-aligned to the widest, two spaces, the identifier, three spaces, [len], two spaces, the
// bytes; standard identifiers indented by five once extended frames have appeared.
struct ConsoleCase {
  std::string time;
  std::string net;
  std::size_t width;
  std::string frame;
  bool indent;
  std::string line;
};

class ConsoleLine : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleLine, HasTheExactLayoutOfCandump) {
  const ConsoleCase& c = GetParam();
  EXPECT_EQ(formatConsoleLine(c.time, c.net, c.width, parseFrame(c.frame), c.indent), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ConsoleLine,
    testing::Values(
        ConsoleCase{"", "can0", 4, "123#DEADBEEF", false, "  can0  123   [4]  DE AD BE EF"},
        ConsoleCase{"(1798155765.240512) ", "can0", 4, "123#11", false,
                    " (1798155765.240512)  can0  123   [1]  11"},
        ConsoleCase{"(2026-12-24 23:42:45.240512) ", "can0", 4, "123#11", false,
                    " (2026-12-24 23:42:45.240512)  can0  123   [1]  11"},
        ConsoleCase{"(000.000123) ", "can0", 4, "123#11", false,
                    " (000.000123)  can0  123   [1]  11"},
        // Names right-aligned to the widest one shown.
        ConsoleCase{"", "can0", 6, "123#11", false, "    can0  123   [1]  11"},
        ConsoleCase{"", "vcan10", 6, "123#11", false, "  vcan10  123   [1]  11"},
        ConsoleCase{"", "VIRTUAL_DEVICE_1_CH1", 3, "1ABCDEF0#01", false,
                    "  VIRTUAL_DEVICE_1_CH1  1ABCDEF0   [1]  01"},
        // Standard identifiers indented to line up with extended ones; extended ones never.
        ConsoleCase{"", "can0", 4, "123#11", true, "  can0       123   [1]  11"},
        ConsoleCase{"", "can0", 4, "00000123#22", true, "  can0  00000123   [1]  22"},
        ConsoleCase{"", "can0", 4, "7FF#R2", false, "  can0  7FF   [2]  remote request"},
        ConsoleCase{"", "can0", 4, "7FF#R", true, "  can0       7FF   [0]  remote request"},
        ConsoleCase{"", "can0", 4, "000#", false, "  can0  000   [0]"},
        // An FD frame's length in two digits, one space fewer before it.
        ConsoleCase{"", "can0", 4, "123##1DEADBEEF", false, "  can0  123  [04]  DE AD BE EF"},
        ConsoleCase{"", "can0", 4, "123##0", true, "  can0       123  [00]"},
        ConsoleCase{"", "can0", 4, "00000123##0112233445566778899", false,
                    "  can0  00000123  [12]  11 22 33 44 55 66 77 88 99 00 00 00"}));

TEST(LostNotice, SaysHowManyAndWhere) {
  EXPECT_EQ(formatLostNotice("net27", 1), "1 frame lost on net27 before the next frame");
  EXPECT_EQ(formatLostNotice("net27", 12), "12 frames lost on net27 before the next frame");
  EXPECT_EQ(formatLostNotice("net27", 255),
            "255 or more frames lost on net27 before the next frame");
}

TEST(FrameClock, TakesTheAbsoluteTimeAsGivenAndIntervalsFromTheMonotonicReading) {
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
  const FrameTime sameTime = clock.place(1734875000000000, 5123);
  EXPECT_EQ(sameTime.sincePrevious, 0U);
  const FrameTime third = clock.place(1734875000001000, 7000);
  EXPECT_EQ(third.sincePrevious, 1877U);
  EXPECT_EQ(third.sinceFirst, 2000U);
}

TEST(FrameClock, CountsAnEarlierReadingAsNoTimeAndGoesOnFromTheLatest) {
  FrameClock clock;
  clock.place(0, 1000);
  clock.place(0, 1100);
  const FrameTime earlier = clock.place(0, 900);  // a frame of another net, shown later
  EXPECT_EQ(earlier.sincePrevious, 0U);
  EXPECT_EQ(earlier.sinceFirst, 100U);
  const FrameTime next = clock.place(0, 1150);
  EXPECT_EQ(next.sincePrevious, 50U) << "the intervals add up to the time since the first";
  EXPECT_EQ(next.sinceFirst, 150U);
}

// The tests of local time run in one zone, so that what they expect does not depend on the
// machine's.
class LocalTime : public testing::Test {
 protected:
  void SetUp() override { setZone("UTC0"); }
  void TearDown() override { setZone(nullptr); }
  static void setZone(const char* zone) {
#ifdef _WIN32
    // An empty value takes the variable away.
    _putenv_s("TZ", zone != nullptr ? zone : "");
    _tzset();
#else
    if (zone != nullptr) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }
};

TEST_F(LocalTime, TimePrefixFormatsEachModeAsCandump) {
  FrameTime time;
  time.wallMicros = 1798155765240512;
  time.sinceFirst = 61000042;
  time.sincePrevious = 1500;
  EXPECT_EQ(formatTimePrefix(TimeMode::None, time), "");
  EXPECT_EQ(formatTimePrefix(TimeMode::Absolute, time), "(1798155765.240512) ");
  EXPECT_EQ(formatTimePrefix(TimeMode::Date, time), "(2026-12-24 23:42:45.240512) ");
  EXPECT_EQ(formatTimePrefix(TimeMode::Delta, time), "(000.001500) ");
  EXPECT_EQ(formatTimePrefix(TimeMode::Zero, time), "(061.000042) ");
  time.sincePrevious = 1234000007;
  EXPECT_EQ(formatTimePrefix(TimeMode::Delta, time), "(1234.000007) ");
  time.wallMicros = 1000002;
  EXPECT_EQ(formatTimePrefix(TimeMode::Absolute, time), "(0000000001.000002) ");
}

TEST_F(LocalTime, DateAndGeneratedLogNameFollowTheLocalZone) {
  EXPECT_EQ(formatLocalDateTime(1734876000000007), "2024-12-22 14:00:00.000007");
  EXPECT_EQ(generatedLogName(1734876000999999), "candump-2024-12-22_140000.log");
  setZone("CET-1");
  EXPECT_EQ(formatLocalDateTime(1734876000000007), "2024-12-22 15:00:00.000007");
  EXPECT_EQ(generatedLogName(1734912000000000), "candump-2024-12-23_010000.log");
}

TEST(TimeMode, TakesCandumpsLettersWithTheirCaseAndTheWords) {
  const std::pair<const char*, TimeMode> kCases[] = {
      {"a", TimeMode::Absolute}, {"A", TimeMode::Date},      {"d", TimeMode::Delta},
      {"z", TimeMode::Zero},     {"n", TimeMode::None},      {"absolute", TimeMode::Absolute},
      {"Date", TimeMode::Date},  {"DELTA", TimeMode::Delta}, {"zero", TimeMode::Zero},
      {"none", TimeMode::None},
  };
  for (const auto& [text, mode] : kCases) {
    EXPECT_EQ(parseTimeMode(text), mode) << text;
  }
  for (const char* text : {"x", "D", "Z", "N", "", "ab", "absolut"}) {
    EXPECT_THROW(parseTimeMode(text), ArgumentError) << text;
  }
}

}  // namespace
}  // namespace velcan
