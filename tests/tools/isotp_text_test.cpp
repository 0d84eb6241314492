// velcan isotp's texts and option forms: as can-utils' isotpsend, isotprecv and isotpdump read
// and write them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/isotp_options.h"
#include "core/isotp_text.h"

namespace velcan {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes readText(const std::string& text, std::size_t maxBytes = 100) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  std::fputs(text.c_str(), file);
  std::rewind(file);
  try {
    Bytes bytes = readIsoTpMessage(file, "input", maxBytes);
    std::fclose(file);
    return bytes;
  } catch (...) {
    std::fclose(file);
    throw;
  }
}

TEST(IsoTpText, MessagesAreReadAsIsotpsendReadsThem) {
  EXPECT_EQ(readText("11 22 33\n"), (Bytes{0x11, 0x22, 0x33}));
  EXPECT_EQ(readText("1 a FF\n\t0b"), (Bytes{0x01, 0x0A, 0xFF, 0x0B}));
  EXPECT_EQ(readText(""), Bytes{});
  EXPECT_EQ(readText("  \n"), Bytes{});
  EXPECT_EQ(readText("00 00", 2), (Bytes{0, 0}));
}

TEST(IsoTpText, BadMessagesNameWhereTheyBreak) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"11 2g", "input:1:5"}, {"11\n123", "input:2:3"},          {"0x11", "input:1:2"},
      {"11,22", "input:1:3"}, {"00 00 00", "more than 2 bytes"},
  };
  for (const auto& [text, where] : cases) {
    try {
      readText(text, 2);
      ADD_FAILURE() << text << " was taken";
    } catch (const ArgumentError& error) {
      EXPECT_NE(std::string(error.what()).find(where), std::string::npos)
          << text << ": " << error.what();
    }
  }
}

TEST(IsoTpText, MessagesArePrintedAsIsotprecvPrintsThem) {
  EXPECT_EQ(formatIsoTpMessage(Bytes{0x11, 0xAB, 0x0C}), "11 AB 0C \n");
  EXPECT_EQ(formatIsoTpMessage(Bytes{}), "\n");
}

struct DumpCase {
  std::string name;
  uint32_t id;
  bool extended;
  Bytes data;
  bool fd;
  IsoTpDumpStyle style;
  std::string line;
};

TEST(IsoTpText, FramesAreShownAsIsotpdumpShowsThem) {
  const IsoTpDumpStyle plain;
  const IsoTpDumpStyle ascii{false, true};
  const IsoTpDumpStyle address{true, false};
  const std::vector<DumpCase> cases = {
      {"sf",
       0x7E0,
       false,
       {0x03, 0x11, 0x22, 0x33},
       false,
       plain,
       " vcan0  7E0  [4]  [SF] ln: 3    data: 11 22 33 "},
      {"sf ascii",
       0x7E0,
       false,
       {0x03, 0x11, 0x22, 0x33},
       false,
       ascii,
       " vcan0  7E0  [4]  [SF] ln: 3    data: 11 22 33              -  '.\"3'"},
      {"ff",
       0x7E0,
       false,
       {0x10, 0x1E, 1, 2, 3, 4, 5, 6},
       false,
       plain,
       " vcan0  7E0  [8]  [FF] ln: 30   data: 01 02 03 04 05 06 "},
      {"ff 32-bit",
       0x7E0,
       false,
       {0x10, 0, 0, 0, 0x13, 0x88, 1, 2},
       false,
       plain,
       " vcan0  7E0  [8]  [FF] ln: 5000 data: 01 02 "},
      {"cf full ascii",
       0x7E0,
       false,
       {0x2F, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47},
       false,
       ascii,
       " vcan0  7E0  [8]  [CF] sn: F    data: 41 42 43 44 45 46 47  -  'ABCDEFG'"},
      {"fc",
       0x7E8,
       false,
       {0x30, 0x10, 0xF5},
       false,
       plain,
       " vcan0  7E8  [3]  [FC] FC: 0 = CTS # BS: 16 # STmin: 0xF5 = 500 us"},
      {"fc wait off",
       0x7E8,
       false,
       {0x31, 0x00, 0x0A},
       false,
       plain,
       " vcan0  7E8  [3]  [FC] FC: 1 = WT # BS: 0 = off # STmin: 0x0A = 10 ms"},
      {"fc overflow reserved",
       0x7E8,
       false,
       {0x32, 0x08, 0xFA},
       false,
       plain,
       " vcan0  7E8  [3]  [FC] FC: 2 = OVFLW # BS: 8 # STmin: 0xFA = reserved"},
      {"fc reserved status",
       0x7E8,
       false,
       {0x33, 0x00, 0x7F},
       false,
       plain,
       " vcan0  7E8  [3]  [FC] FC: 3 = reserved # BS: 0 = off # STmin: 0x7F = 127 ms"},
      {"unknown", 0x7E0, false, {0x40, 1, 2}, false, plain, " vcan0  7E0  [3]  [??]"},
      {"empty sf", 0x7E0, false, {0x01}, false, plain, " vcan0  7E0  [1]  [SF] ln: 1    data:"},
      {"extended address",
       0x18DA10F1,
       true,
       {0xF1, 0x10, 0x0A, 1, 2, 3, 4, 5},
       false,
       address,
       " vcan0  18DA10F1{F1}  [8]  [FF] ln: 10   data: 01 02 03 04 05 "},
      {"fd escape",
       0x7E0,
       false,
       {0x00, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x10},
       true,
       ascii,
       " vcan0  7E0 [12]  [SF] ln: 10   data: 01 02 03 04 05 06 07 08 09 10 -  '..........'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatIsoTpFrame("vcan0", c.id, c.extended, c.data, c.fd, c.style), c.line) << c.name;
  }
}

TEST(IsoTpText, StampsInIsotpdumpsForms) {
  EXPECT_EQ(formatIsoTpStamp('a', 1798960071226412, 0, 0), "(1798960071.226412) ");
  EXPECT_EQ(formatIsoTpStamp('d', 5000123, 0, 5000123), "(0.000000) ");
  EXPECT_EQ(formatIsoTpStamp('d', 5000123, 4000000, 4000000), "(1.000123) ");
  EXPECT_EQ(formatIsoTpStamp('z', 7500000, 5000000, 2000000), "(5.500000) ");
}

TEST(IsoTpOptions, IdentifiersOf8DigitsAreExtended) {
  EXPECT_EQ(parseIsoTpId("7E0", "id").id, 0x7E0U);
  EXPECT_FALSE(parseIsoTpId("7E0", "id").extended);
  EXPECT_TRUE(parseIsoTpId("18DA10F1", "id").extended);
  EXPECT_TRUE(parseIsoTpId("000007E0", "id").extended);
  EXPECT_EQ(parseIsoTpId("000007E0", "id").id, 0x7E0U);
  EXPECT_THROW(parseIsoTpId("800", "id"), ArgumentError);
  EXPECT_THROW(parseIsoTpId("20000000", "id"), ArgumentError);
  EXPECT_THROW(parseIsoTpId("7G0", "id"), ArgumentError);
}

TEST(IsoTpOptions, AddressAndPaddingPairs) {
  EXPECT_EQ(parseAddressPair("F1").tx, 0xF1);
  EXPECT_EQ(parseAddressPair("F1").rx, 0xF1);
  EXPECT_EQ(parseAddressPair("F1:10").rx, 0x10);
  EXPECT_THROW(parseAddressPair("F1:"), ArgumentError);
  EXPECT_THROW(parseAddressPair("100"), ArgumentError);

  const std::vector<std::tuple<std::string, std::optional<uint8_t>, std::optional<uint8_t>>>
      paddings = {{"AA", 0xAA, std::nullopt},
                  {"AA:", 0xAA, std::nullopt},
                  {":55", std::nullopt, 0x55},
                  {"CC:00", 0xCC, 0x00}};
  for (const auto& [text, tx, rx] : paddings) {
    const PaddingPair pair = parsePaddingPair(text);
    EXPECT_EQ(pair.tx, tx) << text;
    EXPECT_EQ(pair.rx, rx) << text;
  }
  EXPECT_THROW(parsePaddingPair(":"), ArgumentError);
  EXPECT_THROW(parsePaddingPair("1FF"), ArgumentError);
}

TEST(IsoTpOptions, LinkLayers) {
  EXPECT_FALSE(parseLinkLayer("16:8:0").fd);
  const LinkLayer fd = parseLinkLayer("72:64:1");
  EXPECT_TRUE(fd.fd);
  EXPECT_EQ(fd.txDl, 64);
  EXPECT_TRUE(fd.bitRateSwitch);
  EXPECT_FALSE(parseLinkLayer("72:12:0").bitRateSwitch);
  for (const char* bad : {"16:64:0", "72:9:0", "72:65:0", "64:8:0", "72:8", "16:8:1", ""}) {
    EXPECT_THROW(parseLinkLayer(bad), ArgumentError) << bad;
  }
}

}  // namespace
}  // namespace velcan
