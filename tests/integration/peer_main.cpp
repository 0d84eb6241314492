// The other process of the cross-process tests, driving the bus through the public
// interface like any application:
//   spam <net>          sends batches of frames until it is killed
//   paced <net> <baud> <count>
//                       sends count empty frames with identifier 0 at that baud-rate code to
//                       a second channel of its own, prints how many microseconds the send
//                       took, then "received <n>" for the frames its second channel got
//   fdpaced <net> <baud> <data rate> <count>
//                       sends count FD frames with BRS (extended 1FFFFFFF, 64 bytes of 55) to
//                       a second channel of its own, both in FD mode at that data bit rate, and
//                       prints the gaps between their time stamps in microseconds on one line
//   open <net>          opens a channel and prints the status and the net's handle count
//                       ("<status> <handles>", the count -1 when the open failed)
//   abandon <net>       opens a channel, prints the status and ends without closing it, as a
//                       process that crashes does
// The other modes print "ready" once their channels are open.
#include <vel/VelAPI_Interface.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

using Vel::VelAPI_Interface::CCanChannel;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

namespace {

constexpr uint32_t kTimeoutMs = 10'000;

bool open(CCanChannel& channel, int net, eBaudrates baud) {
  return channel.CanOpen(static_cast<eNetNumbers>(net), baud, ECHO_OFF, kTimeoutMs, kTimeoutMs,
                         "peer") == CAN_SUCCESS;
}

void ready() {
  std::puts("ready");
  std::fflush(stdout);
}

int spam(int net) {
  CCanChannel channel;
  if (!open(channel, net, KBITS500)) {
    return 2;
  }
  ready();
  std::vector<CCMSG> batch(16);
  for (uint32_t n = 0;; ++n) {
    for (CCMSG& frame : batch) {
      frame.set_Id(n & 0x7FF);
      frame.set_Len(8);
    }
    uint32_t count = static_cast<uint32_t>(batch.size());
    channel.CanSend(batch, count);
  }
}

int paced(int net, eBaudrates baud, int count) {
  CCanChannel sender;
  CCanChannel receiver;
  if (!open(sender, net, baud) || !open(receiver, net, baud)) {
    return 2;
  }
  ready();
  const std::vector<CCMSG> frames(static_cast<size_t>(count));
  uint32_t sent = static_cast<uint32_t>(frames.size());
  const auto start = std::chrono::steady_clock::now();
  if (sender.CanSend(frames, sent) != CAN_SUCCESS || sent != frames.size()) {
    return 3;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf("%lld\n", static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
  int received = 0;
  CCMSG frame;
  while (received < count && receiver.CanRead(frame) == CAN_SUCCESS) {
    ++received;
  }
  std::printf("received %d\n", received);
  return 0;
}

int fdPaced(int net, eBaudrates baud, uint32_t dataRate, int count) {
  CCanChannel sender;
  CCanChannel receiver;
  if (!open(sender, net, baud) || !open(receiver, net, baud) ||
      sender.CanSetFdMode(true, dataRate) != CAN_SUCCESS ||
      receiver.CanSetFdMode(true, 0) != CAN_SUCCESS) {
    return 2;
  }
  CCMSGFD frame;
  frame.set_Id(0x1FFFFFFF);
  frame.set_Extended(1);
  frame.set_Fd(1);
  frame.set_Brs(1);
  frame.set_Len(64);
  for (uint16_t k = 0; k < 64; ++k) frame.set_Data(k, 0x55);
  const std::vector<CCMSGFD> frames(static_cast<size_t>(count), frame);
  uint32_t sent = static_cast<uint32_t>(frames.size());
  if (sender.CanSendFd(frames, &sent) != CAN_SUCCESS || sent != frames.size()) {
    return 3;
  }
  std::vector<CCMSGFD> received(frames.size());
  for (size_t got = 0; got < received.size();) {
    uint32_t more = static_cast<uint32_t>(received.size() - got);
    if (receiver.CanReadFd(std::span(received).subspan(got), &more) != CAN_SUCCESS) {
      return 4;
    }
    got += more;
  }
  for (size_t i = 1; i < received.size(); ++i) {
    std::printf("%s%u", i == 1 ? "" : " ", received[i].get_Tstamp() - received[i - 1].get_Tstamp());
  }
  std::printf("\n");
  return 0;
}

int openOnly(int net) {
  CCanChannel channel;
  const eErrorCodesCanChannel status =
      channel.CanOpen(static_cast<eNetNumbers>(net), KBITS500, ECHO_OFF, 100, 100, "peer");
  CStatusData data;
  const int handles = status == CAN_SUCCESS && channel.CanStatus(data) == CAN_SUCCESS
                          ? int{data.get_NetCounter()}
                          : -1;
  std::printf("%d %d\n", static_cast<int>(status), handles);
  return 0;
}

[[noreturn]] void abandon(int net) {
  auto* channel = new CCanChannel;
  std::printf("%d\n", static_cast<int>(channel->CanOpen(static_cast<eNetNumbers>(net), KBITS500,
                                                        ECHO_OFF, 100, 100, "peer")));
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "spam") {
    return spam(std::atoi(args[1].c_str()));
  }
  if (args.size() == 2 && args[0] == "open") {
    return openOnly(std::atoi(args[1].c_str()));
  }
  if (args.size() == 2 && args[0] == "abandon") {
    abandon(std::atoi(args[1].c_str()));
  }
  if (args.size() == 4 && args[0] == "paced") {
    return paced(std::atoi(args[1].c_str()), static_cast<eBaudrates>(std::atoi(args[2].c_str())),
                 std::atoi(args[3].c_str()));
  }
  if (args.size() == 5 && args[0] == "fdpaced") {
    return fdPaced(std::atoi(args[1].c_str()), static_cast<eBaudrates>(std::atoi(args[2].c_str())),
                   static_cast<uint32_t>(std::strtoul(args[3].c_str(), nullptr, 10)),
                   std::atoi(args[4].c_str()));
  }
  std::fputs(
      "usage: vel_sim_peer spam <net> | paced <net> <baud> <count> | "
      "fdpaced <net> <baud> <data rate> <count> | open <net> | abandon <net>\n",
      stderr);
  return 1;
}
