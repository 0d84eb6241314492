// The other application of the cross-process cases, on whichever driver the library loads:
//   echo <net> <count>  prints "ready", then answers each of count frames with the same frame,
//                       identifier + 1
//   fdecho <net> <count>
//                       the same in FD mode, with FD records, classic and FD frames alike
//   owner <net>         opens a channel and prints "<open status> <canIsNetOwner status>", then
//                       answers each line of its input with the status of one call: "owner"
//                       (CanIsNetOwner), "take" (CanSetOwner), "baud <code>" (CanSetBaudrate),
//                       "close" (CanClose); it ends at the end of its input.
#include <vel/VelAPI_Interface.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using Vel::VelAPI_Interface::CCanChannel;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

namespace {

constexpr uint32_t kTimeoutMs = 10'000;

eErrorCodesCanChannel open(CCanChannel& channel, int net) {
  return channel.CanOpen(static_cast<eNetNumbers>(net), KBITS500, ECHO_OFF, kTimeoutMs, kTimeoutMs,
                         "conformance-peer");
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int echo(int net, int count) {
  CCanChannel channel;
  if (open(channel, net) != CAN_SUCCESS) {
    return 2;
  }
  say("ready");
  for (int i = 0; i < count; ++i) {
    CCMSG frame;
    if (channel.CanRead(frame) != CAN_SUCCESS) {
      return 3;
    }
    frame.set_Id(frame.get_Id() + 1);
    if (channel.CanSend(frame) != CAN_SUCCESS) {
      return 4;
    }
  }
  return 0;
}

int fdEcho(int net, int count) {
  CCanChannel channel;
  if (open(channel, net) != CAN_SUCCESS || channel.CanSetFdMode(true, 0) != CAN_SUCCESS) {
    return 2;
  }
  say("ready");
  for (int i = 0; i < count; ++i) {
    CCMSGFD frame;
    if (channel.CanReadFd(frame) != CAN_SUCCESS) {
      return 3;
    }
    frame.set_Id(frame.get_Id() + 1);
    frame.set_Esi(0);
    if (channel.CanSendFd(frame) != CAN_SUCCESS) {
      return 4;
    }
  }
  return 0;
}

int owner(int net) {
  CCanChannel channel;
  const eErrorCodesCanChannel opened = open(channel, net);
  say(std::to_string(static_cast<int>(opened)) + " " +
      std::to_string(static_cast<int>(channel.CanIsNetOwner())));
  for (std::string line; std::getline(std::cin, line);) {
    eErrorCodesCanChannel status = CAN_NOSUCCESS;
    if (line == "owner") {
      status = channel.CanIsNetOwner();
    } else if (line == "take") {
      status = channel.CanSetOwner();
    } else if (line.starts_with("baud ")) {
      status = channel.CanSetBaudrate(static_cast<eBaudrates>(std::atoi(line.c_str() + 5)));
    } else if (line == "close") {
      status = channel.CanClose();
    }
    say(std::to_string(static_cast<int>(status)));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "echo") {
    return echo(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()));
  }
  if (args.size() == 3 && args[0] == "fdecho") {
    return fdEcho(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()));
  }
  if (args.size() == 2 && args[0] == "owner") {
    return owner(std::atoi(args[1].c_str()));
  }
  std::fputs(
      "usage: vel_conformance_peer echo <net> <count> | fdecho <net> <count> | owner <net>\n",
      stderr);
  return 1;
}
