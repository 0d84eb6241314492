// The FD operations on a driver with only the 58 exports, as the maker's: each answers
// CAN_NOT_SUPPORTED without a driver call, and the classic operations are as before.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <vel/VelAPI_Interface.h>

#include "recording_fixture.h"

namespace {

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

using ClassicDriver = VelRec::RecordingDriverTest;

TEST_F(ClassicDriver, EveryFdOperationAnswersNotSupportedWithoutADriverCall) {
  CCanChannel channel;
  openOn(channel, VIRTUAL_DEVICE_1_CH1);
  EXPECT_EQ(LastLoadError(), "");
  CCMSGFD message;
  message.set_Id(0x7FF);  // a classic frame every rule lets through
  std::vector<CCMSGFD> messages(2);
  uint32_t count = 2;
  bool on = true;
  uint32_t rate = 1;
  const std::vector<std::pair<const char*, std::function<eErrorCodesCanChannel()>>> kOperations = {
      {"CanSetFdMode on", [&] { return channel.CanSetFdMode(true, 2'000'000); }},
      {"CanSetFdMode off", [&] { return channel.CanSetFdMode(false, 0); }},
      {"CanGetFdMode", [&] { return channel.CanGetFdMode(&on, &rate); }},
      {"CanGetFdMode with nulls", [&] { return channel.CanGetFdMode(nullptr, nullptr); }},
      {"CanSendFd", [&] { return channel.CanSendFd(message); }},
      {"CanSendFd batch", [&] { return channel.CanSendFd(messages, &count); }},
      {"CanConfirmedTransmitFd", [&] { return channel.CanConfirmedTransmitFd(message); }},
      {"CanConfirmedTransmitFd batch",
       [&] { return channel.CanConfirmedTransmitFd(messages, &count); }},
      {"CanReadFd", [&] { return channel.CanReadFd(message); }},
      {"CanReadFd batch", [&] { return channel.CanReadFd(messages, &count); }},
      {"CanReadFdNoWait", [&] { return channel.CanReadFdNoWait(message); }},
      {"CanReadFdNoWait batch", [&] { return channel.CanReadFdNoWait(messages, &count); }},
  };
  for (const auto& [name, operation] : kOperations) {
    EXPECT_EQ(operation(), CAN_NOT_SUPPORTED) << name;
  }
  EXPECT_TRUE(driver().calls().empty());
  EXPECT_TRUE(on);
  EXPECT_EQ(rate, 1u);
  EXPECT_EQ(count, 2u);

  // Classic frames pass as ever, a failed FD switch having left the channel classic.
  CCMSG classic;
  EXPECT_EQ(channel.CanSend(classic), CAN_SUCCESS);
  EXPECT_EQ(channel.CanReadNoWait(classic), CAN_SUCCESS);
  EXPECT_EQ(driver().callNames(), (std::vector<std::string>{"canSend", "canReadNoWait"}));
}

}  // namespace
