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

}  // namespace
}  // namespace Vel::SocketCan
