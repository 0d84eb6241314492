/*
 * Feeds readControl hand-built control messages and checks what it stores in a ReceivedFrame:
 * stamps as nanoseconds, the drop count and the echo mark. Each test appends payloads to a
 * Control, takes a msghdr that points into it and has that read, so no socket is needed. The
 * Control must outlive the msghdr.
 */
#include <linux/net_tstamp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "socket/can_socket.h"

namespace Vel::SocketCan {
namespace {

// The control messages of one received frame, as recvmsg hands them over.
class Control {
 public:
  template <typename Payload>
  void add(int type, const Payload& payload) {
    auto* header = reinterpret_cast<cmsghdr*>(buffer.data() + used);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = type;
    header->cmsg_len = CMSG_LEN(sizeof payload);
    std::memcpy(CMSG_DATA(header), &payload, sizeof payload);
    // CMSG_SPACE includes the tail padding that CMSG_LEN leaves out, so the next header starts
    // aligned. On 64-bit Linux a 4-byte payload has length 20 but takes up 24.
    used += CMSG_SPACE(sizeof payload);
  }
  msghdr message(int flags) {
    msghdr m{};
    m.msg_control = buffer.data();
    m.msg_controllen = used;
    m.msg_flags = flags;
    return m;
  }

 private:
  alignas(cmsghdr) std::array<uint8_t, 256> buffer{};
  size_t used = 0;
};

TEST(ReceiveControl, TimeStampsDropCountAndEcho) {
  struct {
    int64_t seconds;
    int64_t nanos;
  } stamps[3] = {{1700000000, 123456789}, {0, 0}, {55, 7}};
  Control control;
  control.add(SO_TIMESTAMPING_NEW, stamps);
  control.add(SO_RXQ_OVFL, uint32_t{17});
  const msghdr message = control.message(MSG_CONFIRM);
  ReceivedFrame frame{};
  readControl(message, frame);
  EXPECT_TRUE(frame.own);
  EXPECT_EQ(frame.softwareNanos, 1700000000ULL * 1'000'000'000 + 123456789);
  EXPECT_EQ(frame.adapterNanos, 55ULL * 1'000'000'000 + 7);
  EXPECT_EQ(frame.drops, 17U);
}

TEST(ReceiveControl, NativeLongStampsAndNothingElse) {
  struct {
    long seconds;
    long nanos;
  } stamps[3] = {{12, 34}, {0, 0}, {0, 0}};
  Control control;
  control.add(SO_TIMESTAMPING_OLD, stamps);
  const msghdr message = control.message(0);
  ReceivedFrame frame{};
  // A stale count, to show that readControl resets drops when no count message comes.
  frame.drops = 99;
  readControl(message, frame);
  EXPECT_FALSE(frame.own);
  EXPECT_EQ(frame.softwareNanos, 12ULL * 1'000'000'000 + 34);
  EXPECT_EQ(frame.adapterNanos, 0U) << "no adapter stamp";
  EXPECT_EQ(frame.drops, 0U) << "no count: the socket has dropped nothing";
}

TEST(ReceiveControl, ShortPayloadsAreLeftAlone) {
  Control control;
  // Eight bytes where three pairs of 64-bit values take 48; the count below has two bytes instead
  // of four.
  control.add(SO_TIMESTAMPING_NEW, int64_t{5});
  control.add(SO_RXQ_OVFL, uint16_t{3});
  const msghdr message = control.message(0);
  ReceivedFrame frame{};
  readControl(message, frame);
  EXPECT_EQ(frame.softwareNanos, 0U);
  EXPECT_EQ(frame.drops, 0U);
}

}  // namespace
}  // namespace Vel::SocketCan
