// The CAN machinery that the socketcan tests rely on, checked with nothing of ours in between:
// a raw CAN socket on a virtual interface, the kernel's echo of a frame, and the Linux CAN
// utilities writing and reading frames on the same bus. When these fail, the machine (or the
// guest the socketcan leg boots) is at fault, not the driver.
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "guest_peers.h"

namespace {

using guest::ChildProcess;
using guest::kReadTimeoutMs;

struct FrameCase {
  const char* label;
  const char* text;  // can-utils' compact notation
  canid_t id;        // with the kernel's extended and remote flags
  std::uint8_t len;
  std::array<std::uint8_t, CAN_MAX_DLEN> data;
};

// The kinds of frame the utilities' notation tells apart.
const FrameCase kFrames[] = {
    {"standard", "123#DEADBEEF", 0x123, 4, {0xDE, 0xAD, 0xBE, 0xEF}},
    {"extended", "1ABCDEF0#0102", 0x1ABCDEF0 | CAN_EFF_FLAG, 2, {0x01, 0x02}},
    {"remote", "7FF#R", 0x7FF | CAN_RTR_FLAG, 0, {}},
    {"no_data", "000#", 0x000, 0, {}},
    {"eight_bytes",
     "456#0011223344556677",
     0x456,
     8,
     {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
};

// Failures show a case by its notation.
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.text; }

can_frame FrameOf(const FrameCase& c) {
  can_frame frame{};
  frame.can_id = c.id;
  frame.len = c.len;
  std::memcpy(frame.data, c.data.data(), c.len);
  return frame;
}

void ExpectSameFrame(const can_frame& actual, const FrameCase& expected) {
  EXPECT_EQ(actual.can_id, expected.id);
  ASSERT_EQ(actual.len, expected.len);
  for (std::size_t i = 0; i < expected.len; ++i) EXPECT_EQ(actual.data[i], expected.data[i]) << i;
}

// A raw CAN socket bound to one interface.
class RawSocket {
 public:
  explicit RawSocket(const char* interface) : fd_(socket(PF_CAN, SOCK_RAW, CAN_RAW)) {
    if (fd_ < 0) {
      error_ = std::string("socket(PF_CAN): ") + std::strerror(errno);
      return;
    }
    sockaddr_can address{};
    address.can_family = AF_CAN;
    address.can_ifindex = static_cast<int>(if_nametoindex(interface));
    if (address.can_ifindex == 0) {
      error_ = std::string("no interface ") + interface;
    } else if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      error_ = std::string("bind to ") + interface + ": " + std::strerror(errno);
    }
  }
  ~RawSocket() {
    if (fd_ >= 0) close(fd_);
  }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  // Empty when the socket is open and bound.
  const std::string& error() const { return error_; }

  void ReceiveOwnFrames() {
    int on = 1;
    ASSERT_EQ(setsockopt(fd_, SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &on, sizeof on), 0)
        << std::strerror(errno);
  }

  void Write(const can_frame& frame) {
    ASSERT_EQ(write(fd_, &frame, sizeof frame), static_cast<ssize_t>(sizeof frame))
        << std::strerror(errno);
  }

  // One frame and the flags recvmsg gave it; fails the test when none comes in time.
  void Read(can_frame& frame, int& flags) {
    pollfd ready{fd_, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, kReadTimeoutMs), 1) << "no frame within " << kReadTimeoutMs << " ms";
    iovec part{&frame, sizeof frame};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ASSERT_EQ(recvmsg(fd_, &message, 0), static_cast<ssize_t>(sizeof frame))
        << std::strerror(errno);
    flags = message.msg_flags;
  }

 private:
  int fd_;
  std::string error_;
};

TEST(GuestCan, OwnFrameComesBackAsTheKernelsEcho) {
  RawSocket sender("vcan0");
  ASSERT_EQ(sender.error(), "");
  RawSocket listener("vcan0");
  ASSERT_EQ(listener.error(), "");
  ASSERT_NO_FATAL_FAILURE(sender.ReceiveOwnFrames());
  const FrameCase& sent = kFrames[0];
  ASSERT_NO_FATAL_FAILURE(sender.Write(FrameOf(sent)));

  can_frame echo{};
  int flags = 0;
  ASSERT_NO_FATAL_FAILURE(sender.Read(echo, flags));
  ExpectSameFrame(echo, sent);
  EXPECT_NE(flags & MSG_CONFIRM, 0) << "the sender's copy is marked as its own";

  can_frame seen{};
  ASSERT_NO_FATAL_FAILURE(listener.Read(seen, flags));
  ExpectSameFrame(seen, sent);
  EXPECT_EQ(flags & MSG_CONFIRM, 0) << "another socket's copy is not";
}

class GuestCanUtils : public testing::TestWithParam<FrameCase> {};

TEST_P(GuestCanUtils, CansendFrameReachesARawSocket) {
  RawSocket receiver("vcan1");
  ASSERT_EQ(receiver.error(), "");
  const std::string command = std::string("cansend vcan1 ") + GetParam().text;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  can_frame frame{};
  int flags = 0;
  ASSERT_NO_FATAL_FAILURE(receiver.Read(frame, flags));
  ExpectSameFrame(frame, GetParam());
}

TEST_P(GuestCanUtils, CandumpShowsTheFrameARawSocketWrites) {
  RawSocket sender("vcan2");
  ASSERT_EQ(sender.error(), "");
  const int before = guest::OpenReceivers("vcan2");
  ChildProcess candump({"candump", "-L", "-n", "1", "vcan2"});
  ASSERT_EQ(candump.error(), "");
  // Only a frame written after candump has bound reaches it.
  ASSERT_NO_FATAL_FAILURE(guest::AwaitNewReceiver("vcan2", before));
  ASSERT_NO_FATAL_FAILURE(sender.Write(FrameOf(GetParam())));

  std::string line;
  ASSERT_NO_FATAL_FAILURE(candump.ReadLine(ChildProcess::Stream::kOut, line));
  EXPECT_EQ(guest::LoggedFrame(line, "vcan2"), GetParam().text);
  EXPECT_EQ(candump.Wait(), 0) << "candump -n 1 ends after one frame";
}

INSTANTIATE_TEST_SUITE_P(Frames, GuestCanUtils, testing::ValuesIn(kFrames),
                         [](const testing::TestParamInfo<FrameCase>& frame) {
                           return std::string(frame.param.label);
                         });

}  // namespace
