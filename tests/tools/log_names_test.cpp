#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/log_names.h"
#include "core/net_names.h"

namespace velcan {
namespace {

TEST(LogNames, AreTheLibrarysShortNamesOrThePrefixedNumber) {
  EXPECT_EQ(defaultLogName(27), "virt1_ch1_27");
  EXPECT_EQ(defaultLogName(132), "wifi_ch1_132");
  EXPECT_EQ(defaultLogName(17), "net17");
  EXPECT_EQ(defaultLogName(100), "net100") << "NO_NET_NUMBER stands for no net";
}

TEST(LogNames, ChoicesReplaceTheDefaultsOfTheNetsGiven) {
  const std::vector<int32_t> nets{27, 30, 17};
  EXPECT_EQ(
      chooseLogNames(nets, {}),
      (std::map<int32_t, std::string>{{17, "net17"}, {27, "virt1_ch1_27"}, {30, "virt2_ch1_30"}}));
  const std::vector<std::string> choices{"VIRTUAL_DEVICE_1_CH1=can0", "virt2_ch1_30=vcan1",
                                         "17=bench-rig.2", "27=can5"};
  EXPECT_EQ(chooseLogNames(nets, choices),
            (std::map<int32_t, std::string>{{17, "bench-rig.2"}, {27, "can5"}, {30, "vcan1"}}))
      << "the last choice for a net wins";
}

TEST(LogNames, RefuseWhatOtherToolsCouldNotKeepApart) {
  const std::vector<int32_t> nets{27, 30};
  const std::vector<std::vector<std::string>> refused{
      {"VIRTUAL_DEVICE_1_CH1"},                       // no NAME
      {"VIRTUAL_DEVICE_1_CH1="},                      // empty
      {"VIRTUAL_DEVICE_1_CH1=VIRTUAL_DEVICE_1_CH1"},  // 20 characters, too long for canplayer
      {"27=can 0"},
      {"27=can#0"},
      {"27=can/0"},
      {"27=123"},   // python-can makes a number of it
      {"33=can0"},  // not among the nets
      {"nonet=can0"},
      {"27=can0", "30=CAN0"},
      {"27=virt2_ch1_30"},  // the other net's default
  };
  for (const auto& choices : refused) {
    EXPECT_THROW(chooseLogNames(nets, choices), ArgumentError) << choices.front();
  }
  EXPECT_NO_THROW(checkLogName("fifteen_chars_1"));
  EXPECT_THROW(checkLogName("sixteen_chars_12"), ArgumentError);
}

TEST(LogNames, ChannelsOfLogsNameNetsAsTheCommandLineDoes) {
  const std::pair<const char*, std::optional<int32_t>> kCases[] = {
      {"VIRTUAL_DEVICE_1_CH1", 27},
      {"virt1_ch1_27", 27},
      {"VIRT2_CH1_30", 30},
      {"net17", 17},
      {"27", 27},
      {"can0", std::nullopt},
      {"vcan0", std::nullopt},
      {"net", std::nullopt},
      {"netx", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [channel, net] : kCases) {
    EXPECT_EQ(netOfLogChannel(channel), net) << channel;
  }
  EXPECT_EQ(parseNet("kline_ch3_119"), 119) << "log names on the command line too";
}

}  // namespace
}  // namespace velcan
