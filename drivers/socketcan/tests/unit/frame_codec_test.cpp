#include "socket/frame_codec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Vel::SocketCan {
namespace {

st_canmsg message(uint32_t id, bool extended, bool remote, uint8_t len) {
  st_canmsg m{};
  m.id = id;
  m.extended = extended ? 1 : 0;
  m.remote = remote ? 1 : 0;
  m.len = len;
  for (uint8_t i = 0; i < 8; ++i) {
    m.data[i] = static_cast<uint8_t>(0xA0 + i);
  }
  return m;
}

TEST(FrameCodec, KindsGoIntoTheIdentifiersFlags) {
  EXPECT_EQ(toKernel(message(0x123, false, false, 2)).can_id, 0x123U);
  EXPECT_EQ(toKernel(message(0x1ABCDEF0, true, false, 2)).can_id, 0x1ABCDEF0U | CAN_EFF_FLAG);
  EXPECT_EQ(toKernel(message(0x7FF, false, true, 4)).can_id, 0x7FFU | CAN_RTR_FLAG);
  EXPECT_EQ(toKernel(message(0x1, true, true, 0)).can_id, 0x1U | CAN_EFF_FLAG | CAN_RTR_FLAG);
}

TEST(FrameCodec, DataUpToTheLengthAndNoneForARemoteFrame) {
  const can_frame data = toKernel(message(0x10, false, false, 3));
  EXPECT_EQ(data.len, 3);
  EXPECT_EQ(data.data[2], 0xA2);
  EXPECT_EQ(data.data[3], 0) << "bytes past the length do not leave";
  const can_frame remote = toKernel(message(0x10, false, true, 5));
  EXPECT_EQ(remote.len, 5) << "a remote frame keeps its length code";
  EXPECT_EQ(remote.data[0], 0);
}

TEST(FrameCodec, BackFromTheKernelWithBytesPastTheLengthAsZero) {
  can_frame frame{};
  frame.can_id = 0x1ABCDEF0 | CAN_EFF_FLAG;
  frame.len = 2;
  std::memset(frame.data, 0x55, sizeof frame.data);
  const st_canmsg m = fromKernel(frame);
  EXPECT_EQ(m.id, 0x1ABCDEF0U);
  EXPECT_EQ(m.extended, 1);
  EXPECT_EQ(m.remote, 0);
  EXPECT_EQ(m.len, 2);
  EXPECT_EQ(m.data[1], 0x55);
  EXPECT_EQ(m.data[2], 0);

  frame.can_id = 0x7FF | CAN_RTR_FLAG;
  frame.len = 8;
  const st_canmsg remote = fromKernel(frame);
  EXPECT_EQ(remote.id, 0x7FFU);
  EXPECT_EQ(remote.remote, 1);
  EXPECT_EQ(remote.len, 8);
  EXPECT_EQ(remote.data[0], 0) << "a remote frame carries no data";
}

TEST(FrameCodec, EveryKindAndLengthSurvivesTheRoundTrip) {
  for (const bool extended : {false, true}) {
    for (const bool remote : {false, true}) {
      for (uint8_t len = 0; len <= 8; ++len) {
        st_canmsg sent = message(extended ? 0x1FFFFFFF : 0x7FF, extended, remote, len);
        if (remote) {
          std::memset(sent.data, 0, sizeof sent.data);
        }
        for (uint8_t i = len; i < 8; ++i) {
          sent.data[i] = 0;
        }
        const st_canmsg back = fromKernel(toKernel(sent));
        EXPECT_EQ(std::memcmp(&back, &sent, sizeof sent), 0)
            << "extended " << extended << " remote " << remote << " len " << +len;
      }
    }
  }
}

TEST(FrameCodec, ErrorFramesAreTold) {
  can_frame frame{};
  frame.can_id = CAN_ERR_FLAG | 0x40;
  EXPECT_TRUE(isErrorFrame(frame));
  frame.can_id = 0x40;
  EXPECT_FALSE(isErrorFrame(frame));
}

st_canmsgfd fdRecord(uint32_t id, uint8_t flags, uint8_t len) {
  st_canmsgfd m{};
  m.id = id;
  m.flags = flags;
  m.len = len;
  for (uint8_t i = 0; i < 64; ++i) {
    m.data[i] = i < len ? static_cast<uint8_t>(0x40 + i) : 0;
  }
  return m;
}

// The kernel's flags: CANFD_FDF marks an FD frame in a shared buffer, CANFD_BRS the bit-rate
// switch; ESI is the controller's and never leaves.
TEST(FdFrameCodec, FlagsGoToTheKernelsFlagsAndTheIdentifiers) {
  struct Case {
    uint8_t flags;
    canid_t id;
    uint8_t kernelFlags;
  };
  for (const Case& c : {
           Case{e_CANFD_FD, 0x123, CANFD_FDF},
           Case{e_CANFD_FD | e_CANFD_BRS, 0x123, CANFD_FDF | CANFD_BRS},
           Case{e_CANFD_FD | e_CANFD_ESI, 0x123, CANFD_FDF},
           Case{e_CANFD_FD | e_CANFD_EXTENDED | e_CANFD_BRS, 0x123 | CAN_EFF_FLAG,
                CANFD_FDF | CANFD_BRS},
           Case{0, 0x123, 0},
           Case{e_CANFD_EXTENDED, 0x123 | CAN_EFF_FLAG, 0},
           Case{e_CANFD_REMOTE, 0x123 | CAN_RTR_FLAG, 0},
       }) {
    const canfd_frame kernel = toKernelBuffer(fdRecord(0x123, c.flags, 8));
    EXPECT_EQ(kernel.can_id, c.id) << +c.flags;
    EXPECT_EQ(kernel.flags, c.kernelFlags) << +c.flags;
    EXPECT_EQ(isFdBuffer(kernel), (c.flags & e_CANFD_FD) != 0);
  }
}

TEST(FdFrameCodec, EveryFdLengthAndKindSurvivesTheRoundTrip) {
  for (const int len : {0, 1, 7, 8, 12, 16, 20, 24, 32, 48, 64}) {
    for (const int kind : {0, +e_CANFD_EXTENDED}) {
      for (const int brs : {0, +e_CANFD_BRS}) {
        const st_canmsgfd sent =
            fdRecord(kind != 0 ? 0x1FFFFFFF : 0x7FF, static_cast<uint8_t>(e_CANFD_FD | kind | brs),
                     static_cast<uint8_t>(len));
        const canfd_frame kernel = toKernelBuffer(sent);
        EXPECT_EQ(kernel.len, len);
        const st_canmsgfd back = fromKernel(kernel, true);
        EXPECT_EQ(std::memcmp(&back, &sent, sizeof sent), 0)
            << "len " << len << " kind " << kind << " brs " << brs;
      }
    }
  }
}

TEST(FdFrameCodec, TheKernelsEsiReachesTheRecordAndItsFdMarkerIsNoFlagOfOurs) {
  canfd_frame kernel{};
  kernel.can_id = 0x55;
  kernel.len = 12;
  kernel.flags = CANFD_FDF | CANFD_ESI | CANFD_BRS;
  std::memset(kernel.data, 0x77, sizeof kernel.data);
  const st_canmsgfd m = fromKernel(kernel, true);
  EXPECT_EQ(m.flags, e_CANFD_FD | e_CANFD_BRS | e_CANFD_ESI);
  EXPECT_EQ(m.len, 12);
  EXPECT_EQ(m.data[11], 0x77);
  EXPECT_EQ(m.data[12], 0) << "bytes past the length read as 0";

  // An FD frame as older kernels hand it over: CANFD_MTU bytes without the marker.
  kernel.flags = 0;
  EXPECT_EQ(fromKernel(kernel, true).flags, e_CANFD_FD);
  kernel.len = 200;
  EXPECT_EQ(fromKernel(kernel, true).len, 64) << "never beyond the record's 64 bytes";
}

TEST(FdFrameCodec, ClassicFramesInTheSharedBufferStayClassic) {
  canfd_frame kernel = toKernelBuffer(message(0x7FF, false, true, 5));
  EXPECT_FALSE(isFdBuffer(kernel));
  const st_canmsgfd remote = fromKernel(kernel, false);
  EXPECT_EQ(remote.flags, e_CANFD_REMOTE);
  EXPECT_EQ(remote.len, 5) << "a remote frame keeps its length code";
  EXPECT_EQ(remote.data[0], 0);

  kernel = toKernelBuffer(message(0x10, true, false, 3));
  const can_frame classic = classicOf(kernel);
  EXPECT_EQ(classic.can_id, 0x10U | CAN_EFF_FLAG);
  EXPECT_EQ(classic.len, 3);
  EXPECT_EQ(classic.data[2], 0xA2);
  const st_canmsg back = classicRecord(fromKernel(kernel, false));
  EXPECT_EQ(back.id, 0x10U);
  EXPECT_EQ(back.extended, 1);
  EXPECT_EQ(back.len, 3);
  EXPECT_EQ(back.data[2], 0xA2);
  EXPECT_EQ(back.data[3], 0);
}

TEST(FdFrameCodec, AClassicRecordKeepsItsLossCountAndTime) {
  st_canmsgfd classic = fdRecord(0x321, e_CANFD_EXTENDED, 5);
  classic.msgLost = 3;
  classic.tstamp = 99;
  const st_canmsg record = classicRecord(classic);
  EXPECT_EQ(record.id, 0x321U);
  EXPECT_EQ(record.extended, 1);
  EXPECT_EQ(record.len, 5);
  EXPECT_EQ(record.data[4], 0x44);
  EXPECT_EQ(record.msgLost, 3);
  EXPECT_EQ(record.tstamp, 99U);
}

}  // namespace
}  // namespace Vel::SocketCan
