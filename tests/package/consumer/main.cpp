// Uses the installed package the way an application would: one message, then a channel on the
// virtual device when a driver is found. With --expect-driver, a missing driver is a failure.
#include <vel/VelAPI_Interface.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace api = Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

int main(int argc, char** argv) {
  const bool expectDriver = argc > 1 && std::strcmp(argv[1], "--expect-driver") == 0;

  CCMSG message;
  message.set_Id(0x123);
  message.set_Len(2);
  message.set_Data(0, 0xCA);
  message.set_Data(1, 0xFE);
  std::printf("message %03X#%02X%02X\n", static_cast<unsigned>(message.get_Id()),
              static_cast<unsigned>(message.get_Data(0)),
              static_cast<unsigned>(message.get_Data(1)));

  // A function of the library, not only its classes, as an application links it.
  const std::string_view name = api::NetName(VIRTUAL_DEVICE_1_CH1);
  std::printf("net %.*s\n", static_cast<int>(name.size()), name.data());
  if (name != "VIRTUAL_DEVICE_1_CH1") {
    return 1;
  }

  try {
    api::CCanChannel channel;
    const auto opened =
        channel.CanOpen(VIRTUAL_DEVICE_1_CH1, KBITS500, ECHO_OFF, 100, 100, "consumer");
    std::printf("open %d\n", static_cast<int>(opened));
    if (opened != CAN_SUCCESS) {
      return 1;
    }
    const auto sent = channel.CanSend(message);
    std::printf("send %d\n", static_cast<int>(sent));
    const auto closed = channel.CanClose();
    std::printf("close %d\n", static_cast<int>(closed));
    return sent == CAN_SUCCESS && closed == CAN_SUCCESS ? 0 : 1;
  } catch (const char* error) {
    std::printf("driver error: %s: %s\n", error, api::LastLoadError().c_str());
    return expectDriver ? 1 : 0;
  }
}
