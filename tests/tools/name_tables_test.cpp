// The name tables against the public header itself, so that an enumerator added there and
// forgotten here fails a test.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/baud_names.h"
#include "core/errors.h"
#include "core/net_names.h"
#include "core/status_names.h"

namespace velcan {
namespace {

using Enumerators = std::vector<std::pair<std::string, int32_t>>;

Enumerators enumeratorsOf(const std::string& enumName) {
  std::ifstream file(VELCAN_ENUMERATIONS_HEADER);
  std::stringstream text;
  text << file.rdbuf();
  const std::string header = text.str();
  const std::size_t start = header.find("enum " + enumName + " ");
  const std::size_t end = header.find("};", start);
  if (start == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << enumName << " not found in " << VELCAN_ENUMERATIONS_HEADER;
    return {};
  }
  const std::string body = header.substr(start, end - start);
  const std::regex enumerator(R"(\b([A-Z][A-Z0-9_]*)\s*=\s*(-?[0-9]+))");
  Enumerators found;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), enumerator);
       it != std::sregex_iterator(); ++it) {
    found.emplace_back((*it)[1].str(), static_cast<int32_t>(std::stol((*it)[2].str())));
  }
  return found;
}

TEST(StatusNames, NameEveryStatusOfTheHeader) {
  const Enumerators statuses = enumeratorsOf("eErrorCodesCanChannel");
  ASSERT_GT(statuses.size(), 50U);
  for (const auto& [name, value] : statuses) {
    EXPECT_EQ(statusName(value), name);
    EXPECT_EQ(describeStatus(value), name + " (" + std::to_string(value) + ")");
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

TEST(NetNames, ParseAndNameEveryNetOfTheHeader) {
  const Enumerators nets = enumeratorsOf("eNetNumbers");
  ASSERT_GT(nets.size(), 40U);
  for (const auto& [name, value] : nets) {
    EXPECT_EQ(netName(value), name);
    EXPECT_EQ(netLabel(value), name);
    EXPECT_EQ(parseNet(name), value);
    std::string lower = name;
    for (char& c : lower) {
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    EXPECT_EQ(parseNet(lower), value);
    EXPECT_EQ(parseNet(std::to_string(value)), value);
  }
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

TEST(BaudNames, ParseEveryRateOfTheHeaderByName) {
  const Enumerators rates = enumeratorsOf("eBaudrates");
  ASSERT_EQ(rates.size(), 12U);
  for (const auto& [name, value] : rates) {
    EXPECT_EQ(parseBaudrate(name), value) << name;
    EXPECT_EQ(baudName(value), name);
    ASSERT_TRUE(bitRate(value).has_value()) << name;
    EXPECT_EQ(parseBaudrate(std::to_string(*bitRate(value))), value) << name;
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
