#include "socket/frame_codec.h"

#include <cstring>

#include "kit/frame_bits.h"

namespace Vel::SocketCan {

can_frame toKernel(const st_canmsg& frame) {
  can_frame out{};
  out.can_id = frame.id;
  if (frame.extended != 0) {
    out.can_id |= CAN_EFF_FLAG;
  }
  out.len = frame.len;
  if (frame.remote != 0) {
    out.can_id |= CAN_RTR_FLAG;
  } else {
    std::memcpy(out.data, frame.data, frame.len);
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

}  // namespace Vel::SocketCan
