#pragma once

#include <linux/can.h>

#include <cstring>

#include "abi/st_canmsg.h"
#include "abi/st_canmsgfd.h"

// A frame as the driver's callers hold it and as the kernel's raw CAN sockets carry it. Frames go
// out in canfd_frame buffers, classic ones in their first CAN_MTU bytes (the two layouts agree
// there) and FD ones marked with CANFD_FDF, so that one batch may hold both kinds.
namespace Vel::SocketCan {

// The caller checks first that the frame can be sent (Kit::sendable). A remote frame carries its
// length code and no data.
can_frame toKernel(const st_canmsg& frame);
// The same frame in the buffer of a batch.
canfd_frame toKernelBuffer(const st_canmsg& frame);
// The caller checks first that the record can be sent (Abi::fdRecordSendable and the
// identifier's range). ESI does not leave: the controller sets it.
canfd_frame toKernelBuffer(const st_canmsgfd& frame);

// The bytes beyond the length read as 0, whatever the sender left there; msgLost and tstamp are
// the caller's. A remote frame keeps its length code.
st_canmsg fromKernel(const can_frame& frame);
// A received classic frame (fd false, its first CAN_MTU bytes) or FD frame; lengths beyond 64
// read as 64.
st_canmsgfd fromKernel(const canfd_frame& frame, bool fd);

// Whether a buffer of a batch holds an FD frame.
inline bool isFdBuffer(const canfd_frame& frame) { return (frame.flags & CANFD_FDF) != 0; }

// A classic record in the classic reads' form (the caller knows it is no FD frame).
st_canmsg classicRecord(const st_canmsgfd& frame);

// An error frame (CAN_ERR_FLAG) reports the controller's state, not traffic.
inline bool isErrorFrame(const can_frame& frame) { return (frame.can_id & CAN_ERR_FLAG) != 0; }
inline bool isErrorFrame(const canfd_frame& frame) { return (frame.can_id & CAN_ERR_FLAG) != 0; }

// The classic frame that the first CAN_MTU bytes of an FD frame's buffer hold.
inline can_frame classicOf(const canfd_frame& frame) {
  can_frame classic;
  static_assert(sizeof classic == CAN_MTU && sizeof frame >= sizeof classic);
  std::memcpy(&classic, &frame, sizeof classic);
  return classic;
}

}  // namespace Vel::SocketCan
