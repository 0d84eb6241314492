#pragma once

#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Route netlink requests about one interface, built without a socket so that what the driver
// asks of the kernel can be checked byte for byte.
namespace Vel::SocketCan {

// A request under construction: the netlink header, the interface message and attributes.
class Request {
 public:
  Request(uint16_t type, uint16_t flags, int index);

  ifinfomsg& link();
  void attribute(uint16_t type, const void* data, size_t length);
  // Opens a nested attribute; close it with the value returned.
  size_t open(uint16_t type);
  void close(size_t at);
  // The message with its length filled in.
  const std::vector<uint8_t>& finished();

 private:
  void append(const void* data, size_t length);
  void pad();

  std::vector<uint8_t> bytes_;
};

// The rates of a CAN controller to set, in bit/s; 0 leaves one as it is.
struct TimingChange {
  uint32_t bitRate = 0;
  // The data phase's rate of FD frames; setting it also turns the controller's FD mode on,
  // which the kernel wants for a data bit timing.
  uint32_t dataBitRate = 0;
};

// The RTM_NEWLINK request that `ip link set DEV type can bitrate R [dbitrate D fd on]` makes.
Request timingRequest(int index, const TimingChange& change);

}  // namespace Vel::SocketCan
