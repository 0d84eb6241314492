#include "core/numbers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/table.h"

namespace velcan {
namespace {

TEST(Numbers, ParseDecimalAndHexUpToTheirLimit) {
  EXPECT_EQ(parseUnsigned("0", 10, "n"), 0U);
  EXPECT_EQ(parseUnsigned("10", 10, "n"), 10U);
  EXPECT_EQ(parseUnsigned("0x1f", 31, "n"), 31U);
  EXPECT_EQ(parseUnsigned("18446744073709551615", UINT64_MAX, "n"), UINT64_MAX);
  EXPECT_EQ(parseHex("7FF", 0x7FF, "id"), 0x7FFU);
  EXPECT_EQ(parseHex("0x7ff", 0x7FF, "id"), 0x7FFU);
  for (const char* text : {"", "11", "-1", "1.0", "0x", "0x20", "abc", "18446744073709551616"}) {
    EXPECT_THROW(parseUnsigned(text, 10, "n"), ArgumentError) << text;
  }
  EXPECT_THROW(parseUnsigned("9", 8, "n"), ArgumentError);
  EXPECT_THROW(parseHex("800", 0x7FF, "id"), ArgumentError);
  EXPECT_THROW(parseHex("10000000000000000", UINT64_MAX, "id"), ArgumentError);
}

TEST(Numbers, ParseHexBytesWithOrWithoutSeparators) {
  const std::vector<uint8_t> expected{0xDE, 0xAD, 0x01};
  for (const char* text : {"DEAD01", "de.ad.01", "de ad 01", "DE.AD01"}) {
    EXPECT_EQ(parseHexBytes(text, 8, "data"), expected) << text;
  }
  EXPECT_TRUE(parseHexBytes("", 8, "data").empty());
  for (const char* text : {"D", "DEA", ".DE", "DE.", "DE..AD", "DE-AD", "0x11", "112233"}) {
    EXPECT_THROW(parseHexBytes(text, 2, "data"), ArgumentError) << text;
  }
}

TEST(Numbers, FormatHex) {
  const std::vector<uint8_t> bytes{0x00, 0x0F, 0xA5};
  EXPECT_EQ(formatHexBytes(bytes, '\0'), "000FA5");
  EXPECT_EQ(formatHexBytes(bytes, ' '), "00 0F A5");
  EXPECT_EQ(formatHexNumber(0), "0");
  EXPECT_EQ(formatHexNumber(0x1AB), "1AB");
  EXPECT_EQ(formatHexNumber(UINT64_MAX), "FFFFFFFFFFFFFFFF");
}

TEST(Numbers, DumpSixteenBytesALineFromTheirAddress) {
  std::vector<uint8_t> bytes(18);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i);
  }
  EXPECT_EQ(formatHexDump(0x100, bytes),
            "00000100  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
            "00000110  10 11\n");
  EXPECT_EQ(formatHexDump(0, {}), "");
}

TEST(Numbers, ReadMillisecondsWithUpToThreeDecimals) {
  const std::pair<const char*, uint64_t> kGood[] = {{"0", 0},       {"4", 4000},
                                                    {"0.5", 500},   {"12.125", 12125},
                                                    {"1.05", 1050}, {"3600000", 3600000000}};
  for (const auto& [text, micros] : kGood) {
    EXPECT_EQ(parseMillisAsMicros(text, "gap"), micros) << text;
  }
  for (const char* text : {"", ".5", "1.", "1.2345", "1,5", "-1", "x", "1.x", "3600001"}) {
    EXPECT_THROW(parseMillisAsMicros(text, "gap"), ArgumentError) << text;
  }
}

TEST(Table, AlignsColumnsWithoutTrailingSpaces) {
  EXPECT_EQ(formatTable({{"NET", "NAME"}, {"VIRTUAL_DEVICE_1_CH1", "x"}, {"a"}}),
            "NET                   NAME\n"
            "VIRTUAL_DEVICE_1_CH1  x\n"
            "a\n");
}

}  // namespace
}  // namespace velcan
