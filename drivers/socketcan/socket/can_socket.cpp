#include "socket/can_socket.h"

#include <linux/can/raw.h>
#include <linux/net_tstamp.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/notice.h"
#include "kit/status.h"

namespace Vel::SocketCan {

namespace {

constexpr uint64_t kNanosPerSecond = 1'000'000'000;

// The two layouts of the kernel's time stamps: native longs (SO_TIMESTAMPING_OLD) and 64-bit
// fields (SO_TIMESTAMPING_NEW, which 32-bit programs with a 64-bit time_t get).
struct OldStamp {
  long seconds;
  long nanos;
};
struct NewStamp {
  int64_t seconds;
  int64_t nanos;
};

template <typename Stamp>
uint64_t nanosOf(const uint8_t* data, size_t length, int which) {
  Stamp stamp{};
  if (length < sizeof(Stamp) * static_cast<size_t>(which + 1)) {
    return 0;
  }
  std::memcpy(&stamp, data + sizeof(Stamp) * static_cast<size_t>(which), sizeof stamp);
  if (stamp.seconds < 0 || stamp.nanos < 0) {
    return 0;
  }
  return static_cast<uint64_t>(stamp.seconds) * kNanosPerSecond +
         static_cast<uint64_t>(stamp.nanos);
}

// The software stamp is the first of the three, the adapter's raw stamp the third.
constexpr int kSoftwareStamp = 0;
constexpr int kAdapterStamp = 2;

int setOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

void readControl(const msghdr& message, ReceivedFrame& frame) {
  frame.own = (message.msg_flags & MSG_CONFIRM) != 0;
  frame.softwareNanos = 0;
  frame.adapterNanos = 0;
  frame.drops = 0;
  // CMSG_NXTHDR reads the header through a non-const pointer; it changes nothing.
  auto& walked = const_cast<msghdr&>(message);
  for (cmsghdr* control = CMSG_FIRSTHDR(&walked); control != nullptr;
       control = CMSG_NXTHDR(&walked, control)) {
    if (control->cmsg_level != SOL_SOCKET || control->cmsg_len < CMSG_LEN(0)) {
      continue;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(CMSG_DATA(control));
    const size_t length = control->cmsg_len - CMSG_LEN(0);
    switch (control->cmsg_type) {
      case SO_TIMESTAMPING_OLD:
        frame.softwareNanos = nanosOf<OldStamp>(data, length, kSoftwareStamp);
        frame.adapterNanos = nanosOf<OldStamp>(data, length, kAdapterStamp);
        break;
      case SO_TIMESTAMPING_NEW:
        frame.softwareNanos = nanosOf<NewStamp>(data, length, kSoftwareStamp);
        frame.adapterNanos = nanosOf<NewStamp>(data, length, kAdapterStamp);
        break;
      case SO_RXQ_OVFL:
        if (length >= sizeof frame.drops) {
          std::memcpy(&frame.drops, data, sizeof frame.drops);
        }
        break;
      default:
        break;
    }
  }
}

CanSocket::~CanSocket() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

int32_t CanSocket::open(const std::string& interface, int index, bool ownFrames) {
  fd_ = socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
  if (fd_ < 0) {
    if (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT) {
      notice("this kernel has no raw CAN sockets (modprobe can-raw)");
      return CAN_DRIVER_NOT_INSTALLED;
    }
    notice(std::string("a CAN socket cannot be made: ") + std::strerror(errno));
    return CAN_INIT_ERROR;
  }
  const int stamps = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE |
                     SOF_TIMESTAMPING_RX_HARDWARE | SOF_TIMESTAMPING_RAW_HARDWARE;
  if (setOption(fd_, SOL_SOCKET, SO_TIMESTAMPING, stamps) != 0 ||
      setOption(fd_, SOL_SOCKET, SO_RXQ_OVFL, 1) != 0 || !setOwnFrames(ownFrames)) {
    notice(interface + ": a CAN socket option is refused: " + std::strerror(errno));
    return CAN_INIT_ERROR;
  }
  sockaddr_can address{};
  address.can_family = AF_CAN;
  address.can_ifindex = index;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ENODEV || errno == ENXIO) {
      notice(interface + ": no such interface");
      return CAN_NET_NOT_AVAILABLE;
    }
    notice(interface + ": binding a CAN socket failed: " + std::strerror(errno));
    return CAN_INIT_ERROR;
  }
  return CAN_SUCCESS;
}

bool CanSocket::setOwnFrames(bool on) {
  return setOption(fd_, SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, on ? 1 : 0) == 0;
}

bool CanSocket::setFilter(const KernelFilter& filter) {
  // Joining first: for a moment the socket then passes fewer frames, never more.
  if (setOption(fd_, SOL_CAN_RAW, CAN_RAW_JOIN_FILTERS, filter.join ? 1 : 0) != 0) {
    return false;
  }
  const auto bytes = static_cast<socklen_t>(filter.list.size() * sizeof(can_filter));
  return setsockopt(fd_, SOL_CAN_RAW, CAN_RAW_FILTER,
                    filter.list.empty() ? nullptr : filter.list.data(), bytes) == 0;
}

bool CanSocket::setFdFrames(bool on) {
  return setOption(fd_, SOL_CAN_RAW, CAN_RAW_FD_FRAMES, on ? 1 : 0) == 0;
}

int CanSocket::send(const canfd_frame* frames, int count) {
  const auto sizeOf = [](const canfd_frame& frame) {
    return (frame.flags & CANFD_FDF) != 0 ? CANFD_MTU : CAN_MTU;
  };
  if (count == 1) {
    const ssize_t written = ::send(fd_, frames, sizeOf(frames[0]), MSG_DONTWAIT);
    return written < 0 ? -1 : 1;
  }
  std::array<iovec, kBatchFrames> vectors{};
  std::array<mmsghdr, kBatchFrames> messages{};
  const int batch = count < kBatchFrames ? count : kBatchFrames;
  for (int i = 0; i < batch; ++i) {
    const auto at = static_cast<size_t>(i);
    vectors[at] = {const_cast<canfd_frame*>(&frames[i]), sizeOf(frames[i])};
    messages[at].msg_hdr.msg_iov = &vectors[at];
    messages[at].msg_hdr.msg_iovlen = 1;
  }
  return sendmmsg(fd_, messages.data(), static_cast<unsigned>(batch), MSG_DONTWAIT);
}

int CanSocket::send(const can_frame* frames, int count) {
  if (count == 1) {
    const ssize_t written = ::send(fd_, frames, sizeof(can_frame), MSG_DONTWAIT);
    return written < 0 ? -1 : 1;
  }
  std::array<iovec, kBatchFrames> vectors{};
  std::array<mmsghdr, kBatchFrames> messages{};
  const int batch = count < kBatchFrames ? count : kBatchFrames;
  for (int i = 0; i < batch; ++i) {
    const auto at = static_cast<size_t>(i);
    vectors[at] = {const_cast<can_frame*>(&frames[i]), sizeof(can_frame)};
    messages[at].msg_hdr.msg_iov = &vectors[at];
    messages[at].msg_hdr.msg_iovlen = 1;
  }
  return sendmmsg(fd_, messages.data(), static_cast<unsigned>(batch), MSG_DONTWAIT);
}

bool CanSocket::drops(uint32_t& count) const {
  std::array<uint32_t, SK_MEMINFO_VARS> memory{};
  socklen_t length = sizeof memory;
  if (getsockopt(fd_, SOL_SOCKET, SO_MEMINFO, memory.data(), &length) != 0 ||
      length < (SK_MEMINFO_DROPS + 1) * sizeof(uint32_t)) {
    return false;
  }
  count = memory[SK_MEMINFO_DROPS];
  return true;
}

int CanSocket::receive(ReceiveBatch& batch, ReceivedFrame* out, int wanted) {
  const int count = wanted < kBatchFrames ? wanted : kBatchFrames;
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<size_t>(i);
    batch.vectors[at] = {&batch.frames[at], sizeof(canfd_frame)};
    msghdr& header = batch.messages[at].msg_hdr;
    header = msghdr{};
    header.msg_iov = &batch.vectors[at];
    header.msg_iovlen = 1;
    header.msg_control = batch.controls[at].data();
    header.msg_controllen = kControlBytes;
  }
  int got = 0;
  do {
    if (count == 1) {
      // One frame, the common case of a waiting reader, costs the kernel less this way.
      const ssize_t length = recvmsg(fd_, &batch.messages[0].msg_hdr, MSG_DONTWAIT);
      if (length >= 0) {
        batch.messages[0].msg_len = static_cast<unsigned>(length);
      }
      got = length < 0 ? -1 : 1;
    } else {
      got =
          recvmmsg(fd_, batch.messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    }
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
  int kept = 0;
  for (int i = 0; i < got; ++i) {
    const auto at = static_cast<size_t>(i);
    // Whole frames only: classic ones, and FD ones where the socket asked for them.
    const unsigned length = batch.messages[at].msg_len;
    if (length != CAN_MTU && length != CANFD_MTU) {
      continue;
    }
    ReceivedFrame& frame = out[kept++];
    frame.frame = batch.frames[at];
    frame.fd = length == CANFD_MTU;
    readControl(batch.messages[at].msg_hdr, frame);
  }
  return kept;
}

bool interfaceUp(int fd, const std::string& interface) {
  ifreq request{};
  interface.copy(request.ifr_name, IFNAMSIZ - 1);
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    return false;
  }
  return (request.ifr_flags & IFF_UP) != 0;
}

}  // namespace Vel::SocketCan
