#include "socket/frame_codec.h"

#include <algorithm>
#include <cstring>

#include "kit/fd_frame_bits.h"
#include "kit/frame_bits.h"

namespace Vel::SocketCan {

namespace {

constexpr uint8_t kMaxFdBytes = 64;

canid_t kernelId(uint32_t id, bool extended, bool remote) {
  canid_t out = id;
  if (extended) {
    out |= CAN_EFF_FLAG;
  }
  if (remote) {
    out |= CAN_RTR_FLAG;
  }
  return out;
}

}  // namespace

can_frame toKernel(const st_canmsg& frame) {
  can_frame out{};
  out.can_id = kernelId(frame.id, frame.extended != 0, frame.remote != 0);
  out.len = frame.len;
  if (frame.remote == 0) {
    std::memcpy(out.data, frame.data, frame.len);
  }
  return out;
}

canfd_frame toKernelBuffer(const st_canmsg& frame) {
  canfd_frame out{};
  out.can_id = kernelId(frame.id, frame.extended != 0, frame.remote != 0);
  out.len = frame.len;
  if (frame.remote == 0) {
    std::memcpy(out.data, frame.data, frame.len);
  }
  return out;
}

canfd_frame toKernelBuffer(const st_canmsgfd& frame) {
  canfd_frame out{};
  const bool fd = (frame.flags & e_CANFD_FD) != 0;
  const bool remote = !fd && (frame.flags & e_CANFD_REMOTE) != 0;
  out.can_id = kernelId(frame.id, (frame.flags & e_CANFD_EXTENDED) != 0, remote);
  out.len = frame.len;
  if (fd) {
    out.flags =
        static_cast<uint8_t>(CANFD_FDF | ((frame.flags & e_CANFD_BRS) != 0 ? CANFD_BRS : 0));
  }
  if (!remote) {
    std::memcpy(out.data, frame.data, std::min<size_t>(frame.len, kMaxFdBytes));
  }
  return out;
}

st_canmsg fromKernel(const can_frame& frame) {
  st_canmsg out{};
  const bool extended = (frame.can_id & CAN_EFF_FLAG) != 0;
  out.id = frame.can_id & (extended ? CAN_EFF_MASK : CAN_SFF_MASK);
  out.extended = extended ? 1 : 0;
  out.remote = (frame.can_id & CAN_RTR_FLAG) != 0 ? 1 : 0;
  out.len = frame.len < Kit::kMaxDataBytes ? frame.len : static_cast<uint8_t>(Kit::kMaxDataBytes);
  if (out.remote == 0) {
    std::memcpy(out.data, frame.data, out.len);
  }
  return out;
}

st_canmsgfd fromKernel(const canfd_frame& frame, bool fd) {
  st_canmsgfd out{};
  const bool extended = (frame.can_id & CAN_EFF_FLAG) != 0;
  out.id = frame.can_id & (extended ? CAN_EFF_MASK : CAN_SFF_MASK);
  uint8_t flags = extended ? e_CANFD_EXTENDED : 0;
  if (fd) {
    flags |= e_CANFD_FD;
    flags |= (frame.flags & CANFD_BRS) != 0 ? e_CANFD_BRS : 0;
    flags |= (frame.flags & CANFD_ESI) != 0 ? e_CANFD_ESI : 0;
    out.len = std::min(frame.len, kMaxFdBytes);
  } else {
    flags |= (frame.can_id & CAN_RTR_FLAG) != 0 ? e_CANFD_REMOTE : 0;
    out.len = std::min(frame.len, static_cast<uint8_t>(Kit::kMaxDataBytes));
  }
  out.flags = flags;
  if ((flags & e_CANFD_REMOTE) == 0) {
    std::memcpy(out.data, frame.data, out.len);
  }
  return out;
}

st_canmsg classicRecord(const st_canmsgfd& frame) {
  st_canmsg out = Kit::classicView(frame);
  out.msgLost = frame.msgLost;
  out.tstamp = frame.tstamp;
  return out;
}

}  // namespace Vel::SocketCan
