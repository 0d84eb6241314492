#pragma once

#include <linux/can.h>

#include <cstring>

#include "abi/st_canmsg.h"

// A frame as the driver's callers hold it and as the kernel's raw CAN sockets carry it.
namespace Vel::SocketCan {

// The caller checks first that the frame can be sent (Kit::sendable). A remote frame carries its
// length code and no data.
can_frame toKernel(const st_canmsg& frame);

// The bytes beyond the length read as 0, whatever the sender left there; msgLost and tstamp are
// the caller's. A remote frame keeps its length code.
st_canmsg fromKernel(const can_frame& frame);

// An error frame (CAN_ERR_FLAG) reports the controller's state, not traffic.
inline bool isErrorFrame(const can_frame& frame) { return (frame.can_id & CAN_ERR_FLAG) != 0; }
inline bool isErrorFrame(const canfd_frame& frame) { return (frame.can_id & CAN_ERR_FLAG) != 0; }

// The classic frame that the first CAN_MTU bytes of an FD frame's buffer hold (the two share
// their layout there).
inline can_frame classicOf(const canfd_frame& frame) {
  can_frame classic;
  static_assert(sizeof classic == CAN_MTU && sizeof frame >= sizeof classic);
  std::memcpy(&classic, &frame, sizeof classic);
  return classic;
}

}  // namespace Vel::SocketCan
