#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/frame_notation.h"
#include "core/log_reader.h"

namespace velcan {
namespace {

struct GoodLine {
  std::string line;
  uint64_t micros;
  std::string channel;
  std::string frame;  // in the notation, as the log writes it back
};

class LogLineReading : public testing::TestWithParam<GoodLine> {};

TEST_P(LogLineReading, TakesTimeChannelAndFrame) {
  const GoodLine& c = GetParam();
  const std::optional<LogRecord> record = parseLogLine(c.line);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->micros, c.micros);
  EXPECT_EQ(record->channel, c.channel);
  EXPECT_EQ(formatFrame(record->frame), c.frame);
}

INSTANTIATE_TEST_SUITE_P(
    WrittenByCandumpPythonCanAndVelcan, LogLineReading,
    testing::Values(
        GoodLine{"(1734876000.123456) virt1_ch1_27 123#DEADBEEF", 1734876000123456, "virt1_ch1_27",
                 "123#DEADBEEF"},
        GoodLine{"(1734876000.000001) can0 1ABCDEF0#0102\n", 1734876000000001, "can0",
                 "1ABCDEF0#0102"},
        GoodLine{"(0000000001.500000) VIRTUAL_DEVICE_1_CH1 7FF#R\r\n", 1500000,
                 "VIRTUAL_DEVICE_1_CH1", "7FF#R"},
        GoodLine{"(1.5) vcan0 7FF#R3", 1500000, "vcan0", "7FF#R3"},  // a short fraction
        GoodLine{"(1734876000.123456789) c 000#", 1734876000123456, "c", "000#"},
        GoodLine{"  (12.000010)\tc\t00000123#  ", 12000010, "c", "00000123#"},
        GoodLine{"(12.000010) can0 123#11 R", 12000010, "can0", "123#11"},  // direction marks
        GoodLine{"(12.000010) can0 123#11 T", 12000010, "can0", "123#11"},
        GoodLine{"(999999999999.999999) c 123#", 999999999999999999, "c", "123#"},
        // FD frames as velcan and python-can write them, and with the kernel's FD
        // marker bit that Debian's candump writes too.
        GoodLine{"(1700000000.000000) can0 123##1DEADBEEF", 1700000000000000, "can0",
                 "123##1DEADBEEF"},
        GoodLine{"(1700000000.000000) can0 1ABCDEF0##5DEADBEEF", 1700000000000000, "can0",
                 "1ABCDEF0##1DEADBEEF"},
        GoodLine{"(1700000000.000000) can0 123##6 R", 1700000000000000, "can0", "123##2"}));

TEST(LogLine, BlankLinesCarryNoFrame) {
  for (const char* line : {"", "\n", "   \t", "\r\n"}) {
    EXPECT_FALSE(parseLogLine(line).has_value()) << '"' << line << '"';
  }
}

TEST(LogLine, CommentsCarryNoFrame) {
  for (const char* line : {"# a comment", "#", "  #(1.000000) can0 123#11", "#\r\n"}) {
    EXPECT_FALSE(parseLogLine(line).has_value()) << '"' << line << '"';
  }
}

TEST(LogLine, TellsCandumpsErrorFramesByTheirFlag) {
  // candump logs a controller's error report as an identifier with the error flag 20000000.
  for (const char* line :
       {"(1.000000) can0 20000080#0000000000000000", "(1.000000) can0 20000004#0004000000000000 R",
        "(2.5) can0 3FFFFFFF#", "(2.5) can0 E0000000#00"}) {
    const std::optional<LogRecord> record = parseLogLine(line);
    ASSERT_TRUE(record.has_value()) << line;
    EXPECT_TRUE(record->errorFrame) << line;
    EXPECT_EQ(record->channel, "can0") << line;
  }
  const std::optional<LogRecord> data = parseLogLine("(1.000000) can0 1FFFFFFF#11");
  ASSERT_TRUE(data.has_value());
  EXPECT_FALSE(data->errorFrame);
}

TEST(LogLine, RefusesEverythingElseSayingWhat) {
  const std::pair<const char*, const char*> kBad[] = {
      {"1734876000.123456 can0 123#11", "not in parentheses"},
      {"(1734876000) can0 123#11", "no seconds and fraction"},
      {"(.123456) can0 123#11", "no seconds and fraction"},
      {"(1734876000.) can0 123#11", "no seconds and fraction"},
      {"(17x4876000.123456) can0 123#11", "seconds that are no number"},
      {"(1734876000.12a456) can0 123#11", "fraction that is no number"},
      {"(1.1234567890) can0 123#11", "more than 9 digits"},
      {"(9999999999999.000000) can0 123#11", "too large"},
      {"(1.000000) can0", "2 fields"},
      {"(1.000000) can0 123#11 X", "4 fields"},
      {"(1.000000) can0 123#11 R extra", "5 fields"},
      {"(1.000000) can0 12#11", "identifier of 3 hex digits"},
      {"(1.000000) can0 123##R", "flags digit"},
      {"(1.000000) can0 123##01122334", "odd number"},
      {"(1.000000) can0 123#112233445566778899", "bad data"},
      {"(1.000000) can0 40000080#0000000000000000", "above 1FFFFFFF"},  // no error flag
      {"(1.000000) can0 2000008#00", "identifier of 3 hex digits"},
      {"a # is no comment after a word", "8 fields"},
  };
  for (const auto& [line, why] : kBad) {
    try {
      parseLogLine(line);
      ADD_FAILURE() << "accepted: " << line;
    } catch (const ArgumentError& error) {
      EXPECT_NE(std::string(error.what()).find(why), std::string::npos)
          << line << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace velcan
