#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <vel/Names.h>
#include "abi/baud_table.h"
#include "abi/net_table.h"
#include "abi/status_table.h"

namespace {

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using namespace std::string_literals;

// Changes only the letters A to Z, whatever the locale; digits and underscores stay as they are.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lower;
}

TEST(StatusName, NamesEveryStatusAndNothingElse) {
  for (const auto& entry : Vel::Abi::kStatuses) {
    EXPECT_EQ(StatusName(entry.code), entry.name);
  }
  EXPECT_EQ(StatusName(CAN_RX_TIMEOUT), "CAN_RX_TIMEOUT");
  EXPECT_EQ(StatusName(CAN_NO_SHARED_MEMORY), "CAN_NO_SHARED_MEMORY");
  for (int32_t value : {1, -28, -1005, -65535, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(StatusName(static_cast<eErrorCodesCanChannel>(value)), "") << value;
  }
}

TEST(NetName, NamesEveryNetAndNoNetNumber) {
  for (const auto& net : Vel::Abi::kNets) {
    EXPECT_EQ(NetName(net.number), net.name);
  }
  EXPECT_EQ(NetName(VIRTUAL_DEVICE_1_CH1), "VIRTUAL_DEVICE_1_CH1");
  // The value 100 has a name here but no log name, so the NetLogName test lists it among the
  // refused values.
  EXPECT_EQ(NetName(NO_NET_NUMBER), "NO_NET_NUMBER");
  for (int32_t value : {-1, 17, 101, 133, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(NetName(static_cast<eNetNumbers>(value)), "") << value;
  }
}

TEST(ParseNet, ReadsEveryNetByNameInAnyCaseAndByNumber) {
  for (const auto& net : Vel::Abi::kNets) {
    EXPECT_EQ(ParseNet(net.name), net.number) << net.name;
    EXPECT_EQ(ParseNet(lowerCase(net.name)), net.number) << net.name;
    // The enumeration is unscoped, so its value converts to an integer for std::to_string, giving
    // "27" for VIRTUAL_DEVICE_1_CH1.
    EXPECT_EQ(ParseNet(std::to_string(net.number)), net.number) << net.name;
  }
}

// The text is a std::string so that it can hold a null character, and refusal is nullopt because 0
// is a valid net.
struct NetCase {
  std::string text;
  std::optional<eNetNumbers> net;
};

TEST(ParseNet, AcceptsEnumeratorsOnlyAndNoJunk) {
  // Leading zeros are accepted, but a sign is not, even for zero. The text "27\0"s has three
  // characters, so a parser that stopped at the null character would read it as net 27. 2147483648
  // is one more than an int32_t can hold.
  const NetCase kCases[] = {
      {"Virtual_Device_1_Ch1", VIRTUAL_DEVICE_1_CH1},
      {"0", ORMA_PCI_1_CH1},
      {"0027", VIRTUAL_DEVICE_1_CH1},
      {"132", WIFI_UNIT_CH1},
      {"no_net_number", NO_NET_NUMBER},
      {"100", NO_NET_NUMBER},
      {"", std::nullopt},
      {"17", std::nullopt},  // in a gap between devices
      {"133", std::nullopt},
      {"-27", std::nullopt},
      {"+27", std::nullopt},
      {"-0", std::nullopt},
      {" 27", std::nullopt},
      {"27 ", std::nullopt},
      {"27x", std::nullopt},
      {"27\0"s, std::nullopt},
      {"0x1B", std::nullopt},
      {"VIRTUAL_DEVICE_9_CH1", std::nullopt},
      {"VIRTUAL_DEVICE_1", std::nullopt},
      {"VIRTUAL_DEVICE_1_CH1 ", std::nullopt},
      {"VIRTUAL_DEVICE_1_CH1x", std::nullopt},
      {"2147483648", std::nullopt},
      {"4294967323", std::nullopt},            // 27 after wrapping at 32 bits
      {"18446744073709551643", std::nullopt},  // 27 after wrapping at 64 bits
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, net] : kCases) {
    EXPECT_EQ(ParseNet(text), net) << '"' << text << '"';
  }
}

TEST(NetLogName, NamesEveryNetShortlyAndNoOtherValue) {
  for (const auto& net : Vel::Abi::kNets) {
    const std::string_view name = NetLogName(net.number);
    EXPECT_EQ(name, net.logName);
    EXPECT_LE(name.size(), 15U) << name;
    // Ends in the net's number, and nothing but a separator comes before that number.
    const std::string number = "_" + std::to_string(net.number);
    EXPECT_TRUE(name.ends_with(number)) << name;
    // A log name must not pass as a full name or a number; the ParseNetLogName test checks the
    // opposite direction.
    EXPECT_FALSE(ParseNet(name)) << name << " reads as another kind of net name";
  }
  EXPECT_EQ(NetLogName(VIRTUAL_DEVICE_1_CH1), "virt1_ch1_27");
  EXPECT_EQ(NetLogName(VIRTUAL_DEVICE_2_CH1), "virt2_ch1_30");
  EXPECT_EQ(NetLogName(KLINE_UNIT_CH3), "kline_ch3_119");
  for (int32_t value : {-1, 17, 100, 133, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(NetLogName(static_cast<eNetNumbers>(value)), "") << value;
  }
}

TEST(ParseNetLogName, ReadsEveryLogNameInAnyCaseAndNothingElse) {
  for (const auto& net : Vel::Abi::kNets) {
    EXPECT_EQ(ParseNetLogName(net.logName), net.number) << net.logName;
    std::string upper(net.logName);
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    EXPECT_EQ(ParseNetLogName(upper), net.number) << upper;
    EXPECT_FALSE(ParseNetLogName(net.name)) << net.name;
    EXPECT_FALSE(ParseNetLogName(std::to_string(net.number))) << net.number;
  }
  // Near misses of one log name: a missing, cut or extended number, and added characters around
  // it. The element type is spelled out because the list mixes plain literals with a std::string.
  for (const std::string& text : std::initializer_list<std::string>{
           "", "virt1_ch1", "virt1_ch1_2", "virt1_ch1_270", " virt1_ch1_27", "virt1_ch1_27 ",
           "virt1_ch1_27\0"s, "no_net_number"}) {
    EXPECT_FALSE(ParseNetLogName(text)) << '"' << text << '"';
  }
}

TEST(BaudrateName, NamesEveryCodeWithItsBitRate) {
  for (const auto& entry : Vel::Abi::kBaudrates) {
    EXPECT_EQ(BaudrateName(entry.code), entry.name);
    // CAN codes are small numbers, KBITS500 being 2 for 500000 bit/s, while a K-Line code such as
    // 10400 is the rate itself.
    EXPECT_EQ(BaudrateBitRate(entry.code), entry.bitsPerSecond) << entry.name;
  }
  EXPECT_EQ(BaudrateName(KBITS500), "KBITS500");
  EXPECT_EQ(BaudrateBitRate(KBITS500), 500'000U);
  EXPECT_EQ(BaudrateBitRate(KLINE10400), 10'400U);
  // 500000 is a rate and not a code, so it is refused here. A returned rate of 0 means unknown and
  // is not the code 0 of KBITS1000.
  for (int32_t value : {-1, 7, 6401, 500'000, INT32_MIN}) {
    EXPECT_EQ(BaudrateName(static_cast<eBaudrates>(value)), "") << value;
    EXPECT_EQ(BaudrateBitRate(static_cast<eBaudrates>(value)), 0U) << value;
  }
}

TEST(ParseBaudrate, ReadsEveryCodeByNameInAnyCaseAndByBitRate) {
  for (const auto& entry : Vel::Abi::kBaudrates) {
    EXPECT_EQ(ParseBaudrate(entry.name), entry.code) << entry.name;
    EXPECT_EQ(ParseBaudrate(lowerCase(entry.name)), entry.code) << entry.name;
    // Reading a rate back gives the same code only while no two table entries share a bit rate.
    EXPECT_EQ(ParseBaudrate(std::to_string(entry.bitsPerSecond)), entry.code) << entry.name;
  }
}

struct BaudCase {
  std::string text;
  std::optional<eBaudrates> code;
};

TEST(ParseBaudrate, ReadsRatesAsUsersTypeThemAndRefusesTheRest) {
  // The suffix k multiplies by 1000 and M by 1000000, in either case, so 0.8M is 800000 and 10.4k
  // is 10400. The result must equal a known rate exactly: 10.45k gives 10450, which no code has.
  // Six decimals pass with M, but four fail with k. Numbers too large must be refused and not
  // wrapped: 18446744073709551616 would become 0 in 64 bits.
  const BaudCase kCases[] = {
      {"500k", KBITS500},
      {"500K", KBITS500},
      {"125K", KBITS125},
      {"1M", KBITS1000},
      {"1m", KBITS1000},
      {"1000k", KBITS1000},
      {"1.000000M", KBITS1000},
      {"0.8M", KBITS800},
      {"0.05m", KBITS50},
      {"10.4k", KLINE10400},
      {"9.6K", KLINE9600},
      {"115.2k", KLINE115200},
      {"KLine57600", KLINE57600},
      {"", std::nullopt},
      {"k", std::nullopt},
      {"M", std::nullopt},
      {"2", std::nullopt},  // a code, not a rate
      {"0", std::nullopt},
      {"500", std::nullopt},
      {"499k", std::nullopt},
      {"1.5M", std::nullopt},
      {"10.45k", std::nullopt},
      {"10.4000k", std::nullopt},  // more decimals than k allows
      {"1G", std::nullopt},
      {"500kk", std::nullopt},
      {"500kbit", std::nullopt},
      {"500 k", std::nullopt},
      {" 500k", std::nullopt},
      {"500k ", std::nullopt},
      {"500k\0"s, std::nullopt},
      {"-500k", std::nullopt},
      {"+500k", std::nullopt},
      {"1.M", std::nullopt},
      {".5M", std::nullopt},
      {"1..0M", std::nullopt},
      {"1.0.0M", std::nullopt},
      {"500000.0", std::nullopt},  // a point only before a suffix
      {"KBITS500 ", std::nullopt},
      {"fast", std::nullopt},
      {"4295467296", std::nullopt},  // 500000 after wrapping at 32 bits
      {"99999999999999999999", std::nullopt},
      {"99999999999999999999k", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& [text, code] : kCases) {
    EXPECT_EQ(ParseBaudrate(text), code) << '"' << text << '"';
  }
}

TEST(ParseBitRate, ReadsAnyRateAsUsersTypeItAndRefusesTheRest) {
  struct RateCase {
    std::string text;
    std::optional<uint32_t> rate;
  };
  const RateCase kCases[] = {
      {"2000000", 2'000'000},
      {"2M", 2'000'000},
      {"2.5m", 2'500'000},
      {"5M", 5'000'000},
      {"500k", 500'000},
      {"1", 1},
      {"4294967295", 4'294'967'295},
      {"4294967296", std::nullopt},  // 0 after wrapping at 32 bits
      {"4295M", std::nullopt},
      {"0", std::nullopt},
      {"0M", std::nullopt},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"KBITS500", std::nullopt},  // a code's name is no rate
      {"2 M", std::nullopt},
      {"-2M", std::nullopt},
      {"2.0000001M", std::nullopt},
      {"2M\0"s, std::nullopt},
  };
  for (const auto& [text, rate] : kCases) {
    EXPECT_EQ(ParseBitRate(text), rate) << '"' << text << '"';
  }
}

TEST(FdLengths, EveryLengthCodeAndItsLengthBothWays) {
  // ISO 11898-1: codes 0 to 8 are the length, 9 to 15 stand for 12, 16, 20, 24, 32, 48, 64.
  const uint8_t kLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  for (uint8_t dlc = 0; dlc < 16; ++dlc) {
    EXPECT_EQ(FdLengthOfDlc(dlc), kLengths[dlc]) << int{dlc};
    EXPECT_EQ(FdDlc(kLengths[dlc]), dlc) << int{kLengths[dlc]};
  }
  for (const uint32_t dlc : {16u, 255u, 0xFFFFFFFFu}) EXPECT_EQ(FdLengthOfDlc(dlc), std::nullopt);
}

TEST(FdLengths, OnlyTheSixteenLengthsAreFdLengthsAndOthersPadToTheNextOne) {
  int fdLengths = 0;
  for (uint32_t length = 0; length <= 300; ++length) {
    const std::optional<uint8_t> padded = FdPaddedLength(length);
    if (IsFdLength(length)) {
      ++fdLengths;
      EXPECT_TRUE(FdDlc(length).has_value()) << length;
      EXPECT_EQ(padded, length) << "an FD length pads to itself";
    } else {
      EXPECT_EQ(FdDlc(length), std::nullopt) << length;
      if (length < 64) {
        ASSERT_TRUE(padded.has_value()) << length;
        EXPECT_GT(*padded, length);
        EXPECT_TRUE(IsFdLength(*padded));
        for (uint32_t between = length; between < *padded; ++between)
          EXPECT_FALSE(IsFdLength(between)) << "no FD length between " << length << " and its pad";
      } else {
        EXPECT_EQ(padded, std::nullopt) << length;
      }
    }
  }
  EXPECT_EQ(fdLengths, 16);
  EXPECT_EQ(FdPaddedLength(9), 12);
  EXPECT_EQ(FdPaddedLength(49), 64);
  EXPECT_FALSE(IsFdLength(0xFFFFFFFFu));
  EXPECT_FALSE(IsFdLength(256 + 8)) << "no wrap to 8 bits";
}

}  // namespace
