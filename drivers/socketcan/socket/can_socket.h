#pragma once

#include <linux/can.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "filters/kernel_filters.h"

// One raw CAN socket bound to one interface, as a handle uses it: frames out in batches
// (sendmmsg), frames in with what the kernel says about each (recvmmsg): its receive time, the
// socket's drop count when it was queued, and whether this socket sent it.
namespace Vel::SocketCan {

// The most frames one system call moves.
inline constexpr int kBatchFrames = 64;

// What the kernel tells about one received frame. A classic frame lies in the first CAN_MTU
// bytes of `frame`, which has the classic layout there.
struct ReceivedFrame {
  canfd_frame frame;
  bool fd;                 // an FD frame (the kernel handed over CANFD_MTU bytes)
  bool own;                // this socket sent it (the kernel's echo, MSG_CONFIRM)
  uint64_t softwareNanos;  // the kernel's receive time on the system clock, 0 if none
  uint64_t adapterNanos;   // the adapter's own time stamp, on its own clock, 0 if none
  uint32_t drops;          // the socket's drop count (SO_RXQ_OVFL) when the frame was queued
};

// Reads the control messages of one received message into `frame` (all but the frame itself).
void readControl(const msghdr& message, ReceivedFrame& frame);

// The room a message's control messages need: time stamps and the drop count.
inline constexpr size_t kControlBytes = 128;

// Frames and control buffers for one recvmmsg call; room for FD frames, which the kernel
// hands over only to a socket that asked for them.
struct ReceiveBatch {
  std::array<canfd_frame, kBatchFrames> frames;
  std::array<iovec, kBatchFrames> vectors;
  std::array<std::array<uint8_t, kControlBytes>, kBatchFrames> controls;
  std::array<mmsghdr, kBatchFrames> messages;
};

class CanSocket {
 public:
  CanSocket() = default;
  ~CanSocket();
  CanSocket(const CanSocket&) = delete;
  CanSocket& operator=(const CanSocket&) = delete;

  // Opens and binds. CAN_SUCCESS, CAN_DRIVER_NOT_INSTALLED when the kernel has no raw CAN
  // sockets, CAN_NET_NOT_AVAILABLE when the interface is gone, else CAN_INIT_ERROR; each
  // failure but the first with a notice.
  int32_t open(const std::string& interface, int index, bool ownFrames);

  int fd() const { return fd_; }

  // Whether the socket gets the frames it sent itself (CAN_RAW_RECV_OWN_MSGS).
  bool setOwnFrames(bool on);
  bool setFilter(const KernelFilter& filter);
  // Whether the socket takes and gives FD frames besides classic ones (CAN_RAW_FD_FRAMES).
  bool setFdFrames(bool on);

  // Sends up to count frames without waiting; the number the kernel took, or -1 with errno.
  int send(const can_frame* frames, int count);
  // The same for a socket with FD frames on: a frame with CANFD_FDF in its flags goes as an FD
  // frame (CANFD_MTU bytes), any other as a classic one in its first CAN_MTU bytes.
  int send(const canfd_frame* frames, int count);

  // The frames the kernel dropped for a full queue since the socket opened (SO_MEMINFO), modulo
  // 2^32; false if it does not tell.
  bool drops(uint32_t& count) const;

  // Takes up to `wanted` (at most kBatchFrames) queued frames without waiting into out; the
  // number taken, 0 when none is queued, or -1 with errno (ENETDOWN: the interface went down).
  int receive(ReceiveBatch& batch, ReceivedFrame* out, int wanted);

 private:
  int fd_ = -1;
};

// Whether the interface of a socket is administratively up; false also when it is gone.
bool interfaceUp(int fd, const std::string& interface);

}  // namespace Vel::SocketCan
