// CCanChannel on the SocketCAN driver against a hand-written raw-socket loop, on one vcan
// interface: a sender writes frames and a receiver reads them, one at a time and in batches of
// 64; classic frames of 8 bytes, then FD frames of 64 with the bit-rate switch against a raw loop
// with CAN_RAW_FD_FRAMES. Prints the time per frame of each and the ratios; on an emulated
// machine only the ratios mean anything. The interface needs an MTU of 72 for the FD part.
//
//   vel-socketcan-bench [vcan0 [frames per round]]
//
// Needs the interface up, VIRTUAL_DEVICE_1_CH1 mapped to it (the default for vcan0) and the
// driver first on LD_LIBRARY_PATH.
#include <linux/can.h>
#include <linux/can/raw.h>
#include <linux/net_tstamp.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vel/VelAPI_Interface.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Vel::VelAPI_Interface::CCanChannel;
namespace Pub = Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 64;
constexpr int kRounds = 7;

int rawSocket(const char* interface, bool fdFrames = false) {
  const int fd = socket(PF_CAN, SOCK_RAW, CAN_RAW);
  const int on = 1;
  if (fd >= 0 && fdFrames && setsockopt(fd, SOL_CAN_RAW, CAN_RAW_FD_FRAMES, &on, sizeof on) != 0) {
    std::perror("CAN_RAW_FD_FRAMES");
    std::exit(1);
  }
  sockaddr_can address{};
  address.can_family = AF_CAN;
  address.can_ifindex = static_cast<int>(if_nametoindex(interface));
  if (fd < 0 || address.can_ifindex == 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror(interface);
    std::exit(1);
  }
  return fd;
}

// Nanoseconds per frame of each loop: the median of its rounds. The loops take turns round by
// round, so that a machine that slows down or speeds up meanwhile slows them alike.
std::vector<double> perFrame(int frames, const std::vector<std::function<bool(int)>>& loops) {
  std::vector<std::vector<double>> times(loops.size());
  for (int r = 0; r < kRounds; ++r) {
    for (size_t l = 0; l < loops.size(); ++l) {
      const auto start = Clock::now();
      if (!loops[l](frames)) {
        std::fputs("a round failed\n", stderr);
        std::exit(1);
      }
      times[l].push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                         frames);
    }
  }
  std::vector<double> medians;
  for (std::vector<double>& loop : times) {
    std::sort(loop.begin(), loop.end());
    medians.push_back(loop[loop.size() / 2]);
  }
  return medians;
}

bool rawLoop(int writer, int reader, int frames) {
  can_frame frame{};
  frame.can_id = 0x123;
  frame.len = 8;
  for (int i = 0; i < frames; ++i) {
    frame.data[0] = static_cast<uint8_t>(i);
    if (write(writer, &frame, sizeof frame) != sizeof frame) {
      return false;
    }
    can_frame got{};
    if (read(reader, &got, sizeof got) != sizeof got) {
      return false;
    }
  }
  return true;
}

// A reader that asks the kernel for what the driver needs of every frame: its receive time
// (SO_TIMESTAMPING, as the driver asks for it) and the socket's drop count (SO_RXQ_OVFL).
int stampedSocket(const char* interface) {
  const int fd = rawSocket(interface);
  const int stamps = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE |
                     SOF_TIMESTAMPING_RX_HARDWARE | SOF_TIMESTAMPING_RAW_HARDWARE;
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPING, &stamps, sizeof stamps) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) != 0) {
    std::perror("SO_TIMESTAMPING, SO_RXQ_OVFL");
    std::exit(1);
  }
  return fd;
}

// The raw loop reading as the driver must: recvmsg with room for the time stamps and the drop
// count, which the kernel fills in for every frame.
bool stampedLoop(int writer, int reader, int frames) {
  can_frame frame{};
  frame.can_id = 0x123;
  frame.len = 8;
  alignas(cmsghdr) std::array<char, 256> control{};
  for (int i = 0; i < frames; ++i) {
    frame.data[0] = static_cast<uint8_t>(i);
    if (write(writer, &frame, sizeof frame) != sizeof frame) {
      return false;
    }
    can_frame got{};
    iovec vector{&got, sizeof got};
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    if (recvmsg(reader, &header, 0) != sizeof got) {
      return false;
    }
  }
  return true;
}

Pub::CCMSG message(int i) {
  Pub::CCMSG m;
  m.set_Id(0x123);
  m.set_Len(8);
  m.set_Data(0, static_cast<uint8_t>(i));
  return m;
}

bool channelSingle(CCanChannel& sender, CCanChannel& receiver, int frames) {
  Pub::CCMSG sent = message(0);
  Pub::CCMSG got;
  for (int i = 0; i < frames; ++i) {
    sent.set_Data(0, static_cast<uint8_t>(i));
    if (sender.CanSend(sent) != Pub::CAN_SUCCESS || receiver.CanRead(got) != Pub::CAN_SUCCESS) {
      return false;
    }
  }
  return true;
}

bool channelBatches(CCanChannel& sender, CCanChannel& receiver, int frames) {
  std::array<Pub::CCMSG, kBatch> batch;
  for (int i = 0; i < kBatch; ++i) {
    batch[static_cast<size_t>(i)] = message(i);
  }
  std::array<Pub::CCMSG, kBatch> got;
  for (int done = 0; done < frames; done += kBatch) {
    uint32_t count = kBatch;
    if (sender.CanSend(batch, count) != Pub::CAN_SUCCESS || count != kBatch) {
      return false;
    }
    for (uint32_t received = 0; received < kBatch;) {
      uint32_t wanted = kBatch - received;
      if (receiver.CanRead(std::span<Pub::CCMSG>(got).first(wanted), wanted) != Pub::CAN_SUCCESS) {
        return false;
      }
      received += wanted;
    }
  }
  return true;
}

constexpr uint8_t kFdBytes = 64;

bool rawFdLoop(int writer, int reader, int frames) {
  canfd_frame frame{};
  frame.can_id = 0x123;
  frame.len = kFdBytes;
  frame.flags = CANFD_BRS;
  for (int i = 0; i < frames; ++i) {
    frame.data[0] = static_cast<uint8_t>(i);
    if (write(writer, &frame, sizeof frame) != sizeof frame) {
      return false;
    }
    canfd_frame got{};
    if (read(reader, &got, sizeof got) != sizeof got) {
      return false;
    }
  }
  return true;
}

Pub::CCMSGFD fdMessage(int i) {
  Pub::CCMSGFD m;
  m.set_Id(0x123);
  m.set_Fd(1);
  m.set_Brs(1);
  m.set_Len(kFdBytes);
  m.set_Data(0, static_cast<uint8_t>(i));
  return m;
}

bool channelFdSingle(CCanChannel& sender, CCanChannel& receiver, int frames) {
  Pub::CCMSGFD sent = fdMessage(0);
  Pub::CCMSGFD got;
  for (int i = 0; i < frames; ++i) {
    sent.set_Data(0, static_cast<uint8_t>(i));
    if (sender.CanSendFd(sent) != Pub::CAN_SUCCESS || receiver.CanReadFd(got) != Pub::CAN_SUCCESS) {
      return false;
    }
  }
  return true;
}

bool channelFdBatches(CCanChannel& sender, CCanChannel& receiver, int frames) {
  std::array<Pub::CCMSGFD, kBatch> batch;
  for (int i = 0; i < kBatch; ++i) {
    batch[static_cast<size_t>(i)] = fdMessage(i);
  }
  std::array<Pub::CCMSGFD, kBatch> got;
  for (int done = 0; done < frames; done += kBatch) {
    uint32_t count = kBatch;
    if (sender.CanSendFd(batch, &count) != Pub::CAN_SUCCESS || count != kBatch) {
      return false;
    }
    for (uint32_t received = 0; received < kBatch;) {
      uint32_t wanted = kBatch - received;
      if (receiver.CanReadFd(std::span<Pub::CCMSGFD>(got).first(wanted), &wanted) !=
          Pub::CAN_SUCCESS) {
        return false;
      }
      received += wanted;
    }
  }
  return true;
}

// The FD part: the same loops with FD frames of 64 bytes, in FD mode.
void benchFd(const char* interface, int frames, CCanChannel& sender, CCanChannel& receiver) {
  for (CCanChannel* channel : {&sender, &receiver}) {
    if (channel->CanSetFdMode(true, 0) != Pub::CAN_SUCCESS) {
      std::printf("FD: %s carries no FD frames here (ip link set %s mtu 72)\n", interface,
                  interface);
      return;
    }
  }
  const int writer = rawSocket(interface, true);
  const int reader = rawSocket(interface, true);
  const std::vector<double> times =
      perFrame(frames, {[&](int n) { return rawFdLoop(writer, reader, n); },
                        [&](int n) { return channelFdSingle(sender, receiver, n); },
                        [&](int n) { return channelFdBatches(sender, receiver, n); }});
  std::printf("FD frames of %u bytes with BRS:\n", kFdBytes);
  std::printf("raw socket, write + read per frame:  %8.0f ns/frame\n", times[0]);
  std::printf("CCanChannel, single frames:          %8.0f ns/frame  ratio %.2f (goal <= 1.20)\n",
              times[1], times[1] / times[0]);
  std::printf("CCanChannel, batches of %d:          %8.0f ns/frame  ratio %.2f (goal <= 1.00)\n",
              kBatch, times[2], times[2] / times[0]);
  close(writer);
  close(reader);
}

}  // namespace

int main(int argc, char** argv) {
  const char* interface = argc > 1 ? argv[1] : "vcan0";
  const int frames = argc > 2 ? std::max(kBatch, std::atoi(argv[2]) / kBatch * kBatch) : 2048;
  const int writer = rawSocket(interface);
  const int reader = rawSocket(interface);
  CCanChannel sender;
  CCanChannel receiver;
  for (CCanChannel* channel : {&sender, &receiver}) {
    if (channel->CanOpen(Pub::VIRTUAL_DEVICE_1_CH1, Pub::KBITS500, Pub::ECHO_OFF, 5000, 5000,
                         "vel-socketcan-bench") != Pub::CAN_SUCCESS) {
      std::fputs("VIRTUAL_DEVICE_1_CH1 cannot be opened on the SocketCAN driver\n", stderr);
      return 1;
    }
  }
  const std::vector<double> times =
      perFrame(frames, {[&](int n) { return rawLoop(writer, reader, n); },
                        [&](int n) { return channelSingle(sender, receiver, n); },
                        [&](int n) { return channelBatches(sender, receiver, n); }});
  const double raw = times[0];
  const double single = times[1];
  const double batches = times[2];
  std::printf("socketcan bench on %s, %d frames a round, median of %d rounds\n", interface, frames,
              kRounds);
  std::printf("raw socket, write + read per frame:  %8.0f ns/frame\n", raw);
  std::printf("CCanChannel, single frames:          %8.0f ns/frame  ratio %.2f (goal <= 1.20)\n",
              single, single / raw);
  std::printf("CCanChannel, batches of %d:          %8.0f ns/frame  ratio %.2f (goal <= 1.00)\n",
              kBatch, batches, batches / raw);
  // Where the single frames' floor lies: the same raw loop, its reader asking for the time stamp
  // and the drop count as the driver's socket does, against single frames again. The reader
  // takes the place of the plain one, so that as many sockets hear every frame as above.
  close(reader);
  const int stamped = stampedSocket(interface);
  const std::vector<double> floor =
      perFrame(frames, {[&](int n) { return stampedLoop(writer, stamped, n); },
                        [&](int n) { return channelSingle(sender, receiver, n); }});
  std::printf("raw socket, reading stamps and drops: %7.0f ns/frame  ratio %.2f to the raw loop\n",
              floor[0], floor[0] / raw);
  std::printf("CCanChannel, single frames:          %8.0f ns/frame  ratio %.2f to that\n", floor[1],
              floor[1] / floor[0]);
  close(writer);
  close(stamped);
  benchFd(interface, frames, sender, receiver);
  return 0;
}
