// ISO-TP's time per message: 4095-byte messages with block size 0 and STmin 0, on one vcan
// interface in one run, from a kernel ISO-TP socket to another, and with a CIsoTpChannel on the
// SocketCAN driver in place of either; prints each and its ratio to the kernel's pair. With
// --simulator, a CIsoTpChannel to another on the driver the library finds first (the
// simulator), in messages and bytes per second.
//
// Two channels are not measured against each other on vcan: nothing there paces a sender with
// STmin 0, and the receiving channel's socket, with the kernel's default buffer of a few
// hundred frames, drops frames of a 586-frame burst whenever its reader falls behind.
//
//   vel-isotp-bench [--simulator] [messages per round]
//
// The guest run needs vcan0 up, VIRTUAL_DEVICE_1_CH1 on it (the default), the can-isotp module
// and the SocketCAN driver first on LD_LIBRARY_PATH. On an emulated machine only the ratio
// means anything.
#include <linux/can.h>
#include <linux/can/isotp.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vel/VelAPI_Interface.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Vel::VelAPI_Interface::CIsoTpChannel;
using Vel::VelAPI_Interface::IsoTpResultName;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLength = 4095;
constexpr int kRounds = 5;
constexpr uint32_t kTx = 0x7E0;
constexpr uint32_t kRx = 0x7E8;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "vel-isotp-bench: %s\n", what.c_str());
  std::exit(1);
}

// frameGapZero: without the kernel's default gap of 50 us between the frames it sends
// (frame_txtime), as fast as the interface takes them.
int isoTpSocket(const char* interface, uint32_t tx, uint32_t rx, bool frameGapZero = false) {
  const int fd = socket(PF_CAN, SOCK_DGRAM, CAN_ISOTP);
  if (fd < 0) die(std::string("ISO-TP socket: ") + std::strerror(errno));
  if (frameGapZero) {
    can_isotp_options options{};
    options.frame_txtime = CAN_ISOTP_FRAME_TXTIME_ZERO;
    if (setsockopt(fd, SOL_CAN_ISOTP, CAN_ISOTP_OPTS, &options, sizeof options) != 0) {
      die(std::string("CAN_ISOTP_OPTS: ") + std::strerror(errno));
    }
  }
  sockaddr_can address{};
  address.can_family = AF_CAN;
  address.can_ifindex = static_cast<int>(if_nametoindex(interface));
  address.can_addr.tp.tx_id = tx;
  address.can_addr.tp.rx_id = rx;
  if (address.can_ifindex == 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    die(std::string("binding an ISO-TP socket on ") + interface + ": " + std::strerror(errno));
  }
  return fd;
}

// One round: `messages` messages from a sender thread to the receiver here.
using Round = std::function<bool(int messages)>;

std::vector<double> perMessage(int messages, const std::vector<Round>& rounds) {
  std::vector<std::vector<double>> times(rounds.size());
  for (int r = 0; r < kRounds; ++r) {
    for (std::size_t l = 0; l < rounds.size(); ++l) {
      const auto start = Clock::now();
      if (!rounds[l](messages)) die("a round failed");
      times[l].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                         messages);
    }
  }
  std::vector<double> medians;
  for (auto& t : times) {
    std::sort(t.begin(), t.end());
    medians.push_back(t[t.size() / 2]);
  }
  return medians;
}

struct ChannelPair {
  CIsoTpChannel sender;
  CIsoTpChannel receiver;
  ChannelPair() {
    if (sender.IsoTpOpen(VIRTUAL_DEVICE_1_CH1, kTx, kRx, false) != CAN_SUCCESS ||
        receiver.IsoTpOpen(VIRTUAL_DEVICE_1_CH1, kRx, kTx, false) != CAN_SUCCESS) {
      die("cannot open VIRTUAL_DEVICE_1_CH1 for ISO-TP");
    }
  }
};

Round channelRound(ChannelPair& pair, const std::vector<uint8_t>& message) {
  return [&pair, &message](int messages) {
    bool sent = true;
    std::thread sender([&] {
      for (int i = 0; i < messages && sent; ++i) {
        const auto result = pair.sender.IsoTpSend(message);
        if (result != N_OK) {
          std::fprintf(stderr, "send: %s\n", std::string(IsoTpResultName(result)).c_str());
          sent = false;
        }
      }
    });
    std::vector<uint8_t> got;
    bool received = true;
    for (int i = 0; i < messages && received; ++i) {
      const auto result = pair.receiver.IsoTpReceive(got, 5000);
      received = result == N_OK && got == message;
      if (!received) {
        std::fprintf(stderr, "receive: %s\n", std::string(IsoTpResultName(result)).c_str());
      }
    }
    sender.join();
    return sent && received;
  };
}

Round kernelRound(int sender, int receiver, const std::vector<uint8_t>& message) {
  return [sender, receiver, &message](int messages) {
    bool sent = true;
    std::thread writer([&] {
      for (int i = 0; i < messages && sent; ++i) {
        sent =
            write(sender, message.data(), message.size()) == static_cast<ssize_t>(message.size());
      }
    });
    std::vector<uint8_t> buffer(kLength + 1);
    bool received = true;
    for (int i = 0; i < messages && received; ++i) {
      const ssize_t n = read(receiver, buffer.data(), buffer.size());
      received = n == static_cast<ssize_t>(message.size()) &&
                 std::equal(message.begin(), message.end(), buffer.begin());
    }
    writer.join();
    return sent && received;
  };
}

// A channel sending to a kernel socket.
Round channelToKernel(CIsoTpChannel& sender, int receiver, const std::vector<uint8_t>& message) {
  return [&sender, receiver, &message](int messages) {
    bool sent = true;
    std::thread writer([&] {
      for (int i = 0; i < messages && sent; ++i) {
        const auto result = sender.IsoTpSend(message);
        if (result != N_OK) {
          std::fprintf(stderr, "send: %s\n", std::string(IsoTpResultName(result)).c_str());
          sent = false;
        }
      }
    });
    std::vector<uint8_t> buffer(kLength + 1);
    bool received = true;
    for (int i = 0; i < messages && received && sent; ++i) {
      const ssize_t n = read(receiver, buffer.data(), buffer.size());
      received = n == static_cast<ssize_t>(message.size()) &&
                 std::equal(message.begin(), message.end(), buffer.begin());
    }
    writer.join();
    return sent && received;
  };
}

// A kernel socket sending to a channel.
Round kernelToChannel(int sender, CIsoTpChannel& receiver, const std::vector<uint8_t>& message) {
  return [sender, &receiver, &message](int messages) {
    bool sent = true;
    std::thread writer([&] {
      for (int i = 0; i < messages && sent; ++i) {
        sent =
            write(sender, message.data(), message.size()) == static_cast<ssize_t>(message.size());
      }
    });
    std::vector<uint8_t> got;
    bool received = true;
    for (int i = 0; i < messages && received; ++i) {
      const auto result = receiver.IsoTpReceive(got, 5000);
      received = result == N_OK && got == message;
      if (!received) {
        std::fprintf(stderr, "receive: %s\n", std::string(IsoTpResultName(result)).c_str());
      }
    }
    writer.join();
    return sent && received;
  };
}

}  // namespace

int main(int argc, char** argv) {
  bool simulator = false;
  int messages = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--simulator") {
      simulator = true;
    } else {
      messages = std::max(1, std::atoi(argv[i]));
    }
  }
  std::vector<uint8_t> message(kLength);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 31);
  if (simulator) {
    ChannelPair pair;
    const double us = perMessage(messages * 10, {channelRound(pair, message)})[0];
    std::printf("isotp on the simulator, %zu-byte messages, BS 0, STmin 0, median of %d rounds\n",
                kLength, kRounds);
    std::printf("CIsoTpChannel: %.0f us/message, %.0f messages/s, %.2f MB/s\n", us, 1e6 / us,
                kLength / us);
    return 0;
  }
  // Each pair on identifiers of its own, so that no socket sees another pair's frames.
  const int kernelSender = isoTpSocket("vcan0", 0x6E0, 0x6E8);
  const int kernelReceiver = isoTpSocket("vcan0", 0x6E8, 0x6E0);
  const int fastSender = isoTpSocket("vcan0", 0x3E0, 0x3E8, true);
  const int fastReceiver = isoTpSocket("vcan0", 0x3E8, 0x3E0);
  CIsoTpChannel channelSender;
  const int receiverOfChannel = isoTpSocket("vcan0", 0x5E8, 0x5E0);
  const int senderToChannel = isoTpSocket("vcan0", 0x4E0, 0x4E8);
  CIsoTpChannel channelReceiver;
  if (channelSender.IsoTpOpen(VIRTUAL_DEVICE_1_CH1, 0x5E0, 0x5E8, false) != CAN_SUCCESS ||
      channelReceiver.IsoTpOpen(VIRTUAL_DEVICE_1_CH1, 0x4E8, 0x4E0, false) != CAN_SUCCESS) {
    die("cannot open VIRTUAL_DEVICE_1_CH1 for ISO-TP");
  }
  const auto times =
      perMessage(messages, {kernelRound(kernelSender, kernelReceiver, message),
                            kernelRound(fastSender, fastReceiver, message),
                            channelToKernel(channelSender, receiverOfChannel, message),
                            kernelToChannel(senderToChannel, channelReceiver, message)});
  std::printf("isotp bench on vcan0, %zu-byte messages, BS 0, STmin 0, %d a round, median of %d\n",
              kLength, messages, kRounds);
  std::printf("kernel socket to kernel socket:   %8.0f us/message (the kernel's 50 us frame gap)\n",
              times[0]);
  std::printf("the same, frame gap 0:            %8.0f us/message\n", times[1]);
  std::printf(
      "CIsoTpChannel to kernel socket:   %8.0f us/message  ratio %.2f (goal <= 1.50), "
      "%.2f to gap 0\n",
      times[2], times[2] / times[0], times[2] / times[1]);
  std::printf("kernel socket to CIsoTpChannel:   %8.0f us/message  ratio %.2f (goal <= 1.50)\n",
              times[3], times[3] / times[0]);
  for (const int fd : {kernelSender, kernelReceiver, fastSender, fastReceiver, receiverOfChannel,
                       senderToChannel}) {
    close(fd);
  }
  return 0;
}
