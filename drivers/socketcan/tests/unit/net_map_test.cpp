#include "config/net_map.h"

#include <gtest/gtest.h>

#include <string>

namespace Vel::SocketCan {
namespace {

const std::string& interfaceOf(const NetMap& map, Abi::Pub::eNetNumbers net) {
  return map.interfaces[static_cast<size_t>(Abi::findNet(net)->index)];
}

TEST(NetMap, TakesNamesInAnyCaseNumbersAndSpaces) {
  const NetMapResult result =
      parseNetMap(" virtual_device_1_ch1 = vcan0 ,ORMA_PCI_1_CH1=can0, 28=vcan7");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(interfaceOf(result.map, Abi::Pub::VIRTUAL_DEVICE_1_CH1), "vcan0");
  EXPECT_EQ(interfaceOf(result.map, Abi::Pub::ORMA_PCI_1_CH1), "can0");
  EXPECT_EQ(interfaceOf(result.map, Abi::Pub::VIRTUAL_DEVICE_1_CH2), "vcan7");
  EXPECT_EQ(interfaceOf(result.map, Abi::Pub::ORMA_PCI_1_CH2), "") << "only what is listed";
}

TEST(NetMap, TwoNetsMayShareAnInterface) {
  const NetMapResult result = parseNetMap("VIRTUAL_DEVICE_1_CH1=vcan0,VIRTUAL_DEVICE_2_CH1=vcan0");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(interfaceOf(result.map, Abi::Pub::VIRTUAL_DEVICE_2_CH1), "vcan0");
}

struct Refused {
  const char* text;
  const char* reasonNames;  // a part of the reason that points at the entry
};

class NetMapRefuses : public testing::TestWithParam<Refused> {};

TEST_P(NetMapRefuses, WithAReasonNamingTheEntry) {
  const NetMapResult result = parseNetMap(GetParam().text);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find(GetParam().reasonNames), std::string::npos) << result.error;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, NetMapRefuses,
    testing::Values(Refused{"", "empty entry"}, Refused{"VIRTUAL_DEVICE_1_CH1=vcan0,", "empty"},
                    Refused{"VIRTUAL_DEVICE_1_CH1", "has no '='"},
                    Refused{"NO_SUCH_NET=vcan0", "'NO_SUCH_NET' is no net"},
                    Refused{"29=vcan0", "'29' is no net"}, Refused{"27x=vcan0", "'27x'"},
                    Refused{"KLINE_UNIT_CH1=vcan0", "K-Line"},
                    Refused{"VIRTUAL_DEVICE_1_CH1=", "no interface name"},
                    Refused{"VIRTUAL_DEVICE_1_CH1=a/b", "'a/b'"},
                    Refused{"VIRTUAL_DEVICE_1_CH1=vcan:0", "'vcan:0'"},
                    Refused{"VIRTUAL_DEVICE_1_CH1=sixteen_chars_xx", "no interface name"},
                    Refused{"VIRTUAL_DEVICE_1_CH1=vcan0,27=vcan1", "given twice"}));

TEST(NetMap, InterfaceNamesAsTheKernelTakesThem) {
  EXPECT_TRUE(validInterfaceName("vcan0"));
  EXPECT_TRUE(validInterfaceName("fifteen_chars_x"));
  EXPECT_FALSE(validInterfaceName("sixteen_chars_xy"));
  EXPECT_FALSE(validInterfaceName("."));
  EXPECT_FALSE(validInterfaceName(".."));
  EXPECT_FALSE(validInterfaceName("a b"));
  EXPECT_FALSE(validInterfaceName(""));
}

TEST(NetMap, ByDefaultCanKIsTheKthNetOfTheFirstDevicesAndVcanKTheKthVirtualNet) {
  const NetMap map = defaultNetMap();
  EXPECT_EQ(interfaceOf(map, Abi::Pub::ORMA_PCI_1_CH1), "can0");
  EXPECT_EQ(interfaceOf(map, Abi::Pub::ORMA_PCI_1_CH2), "can1");
  EXPECT_EQ(interfaceOf(map, Abi::Pub::ORMA_PCI_2_CH1), "can3");
  EXPECT_EQ(interfaceOf(map, Abi::Pub::ORMA_PCI_5_CH3), "can14");
  EXPECT_EQ(interfaceOf(map, Abi::Pub::VIRTUAL_DEVICE_1_CH1), "vcan0");
  EXPECT_EQ(interfaceOf(map, Abi::Pub::VIRTUAL_DEVICE_1_CH2), "vcan1");
  EXPECT_EQ(interfaceOf(map, Abi::Pub::VIRTUAL_DEVICE_2_CH1), "vcan2");
  EXPECT_EQ(interfaceOf(map, Abi::Pub::VIRTUAL_DEVICE_5_CH2), "vcan9");
  EXPECT_EQ(interfaceOf(map, Abi::Pub::TELVA_1_CH1), "") << "no default beyond those";
  EXPECT_EQ(interfaceOf(map, Abi::Pub::KLINE_UNIT_CH1), "");
  int mapped = 0;
  for (const std::string& interface : map.interfaces) {
    mapped += interface.empty() ? 0 : 1;
  }
  EXPECT_EQ(mapped, 25);
}

}  // namespace
}  // namespace Vel::SocketCan
