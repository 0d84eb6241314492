// velcan's names over the library's: what it adds (UNKNOWN, the net prefix, numbers passed on
// to the driver) and the errors it gives. That every enumerator has its name is the library's
// to test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/baud_names.h"
#include "core/errors.h"
#include "core/net_names.h"
#include "core/status_names.h"

namespace velcan {
namespace {

TEST(Names, ComeFromTheLibraryForEveryKindOfValue) {
  EXPECT_EQ(statusName(-1), "CAN_RX_TIMEOUT");
  EXPECT_EQ(describeStatus(-105), "CAN_NO_SHARED_MEMORY (-105)");
  EXPECT_EQ(netName(27), "VIRTUAL_DEVICE_1_CH1");
  EXPECT_EQ(netLabel(119), "KLINE_UNIT_CH3");
  EXPECT_EQ(netLabel(100), "NO_NET_NUMBER");
  EXPECT_EQ(parseNet("virtual_device_1_ch1"), 27);
  EXPECT_EQ(parseNet("132"), 132);
  EXPECT_EQ(baudName(2), "KBITS500");
  EXPECT_EQ(baudName(10400), "KLINE10400");
  EXPECT_FALSE(baudName(7).has_value());
  EXPECT_EQ(bitRate(6), 50000U);
  EXPECT_EQ(bitRate(115200), 115200U);
  EXPECT_FALSE(bitRate(500000).has_value());
}

TEST(BaudNames, CanBitRateIsForTheCanCodesOnly) {
  EXPECT_EQ(canBitRate(0), 1000000U);
  EXPECT_EQ(canBitRate(6), 50000U);
  for (int32_t code : {-1, 7, 6400, 10400, 115200}) {
    EXPECT_FALSE(canBitRate(code).has_value()) << code;
  }
}

TEST(StatusNames, ShowUnknownValuesAsUnknownWithTheirNumber) {
  for (int32_t value : {-42, 1, -29, -1005, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(describeStatus(value), "UNKNOWN (" + std::to_string(value) + ")");
  }
}

TEST(StatusNames, FailureMessagesCarryWhatWasDoneAndTheStatus) {
  const OperationFailure failure("reading on net27", -1);
  EXPECT_STREQ(failure.what(), "reading on net27: CAN_RX_TIMEOUT (-1)");
  EXPECT_EQ(failure.status(), -1);
  EXPECT_NO_THROW(check(0, "anything"));
  EXPECT_THROW(check(-7, "anything"), OperationFailure);
}

TEST(NetNames, NumbersWithoutANamePassOnAndAreLabelledWithAPrefix) {
  EXPECT_EQ(parseNet("17"), 17);
  EXPECT_EQ(parseNet("0x1B"), 27);
  EXPECT_EQ(parseNet("2147483647"), INT32_MAX);
  EXPECT_EQ(netLabel(17), "net17");
  EXPECT_FALSE(netName(17).has_value());
}

TEST(NetNames, RefuseWhatIsNeitherNameNorNumber) {
  for (const char* text : {"", "VIRTUAL_DEVICE_9_CH1", "27x", "-1", "2147483648", "can0"}) {
    EXPECT_THROW(parseNet(text), ArgumentError) << text;
  }
}

TEST(BaudNames, ParseBitRatesWithSuffixes) {
  using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
  const std::vector<std::pair<std::string, eBaudrates>> cases{
      {"500k", KBITS500},   {"500K", KBITS500},     {"kbits500", KBITS500}, {"1M", KBITS1000},
      {"1000k", KBITS1000}, {"1000000", KBITS1000}, {"10.4k", KLINE10400},  {"115.2k", KLINE115200},
      {"50k", KBITS50},     {"6400", KLINE6400},    {"0.8M", KBITS800},     {"125000", KBITS125},
  };
  for (const auto& [text, code] : cases) {
    EXPECT_EQ(parseBaudrate(text), code) << text;
  }
}

TEST(BaudNames, RefuseRatesTheDriverDoesNotKnow) {
  for (const char* text : {"", "k", "499k", "500", "1.5M", "10.45k", "500kk", "fast", "-500k",
                           "99999999999999999999"}) {
    EXPECT_THROW(parseBaudrate(text), ArgumentError) << text;
  }
}

}  // namespace
}  // namespace velcan
