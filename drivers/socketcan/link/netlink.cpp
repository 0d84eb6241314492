// Asking and telling the kernel about interfaces through a route netlink socket.
#include <linux/can/netlink.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "config/notice.h"
#include "kit/status.h"
#include "link/link_info.h"

namespace Vel::SocketCan {

namespace {

constexpr size_t kReplyBytes = size_t{32} * 1024;

// A request under construction: the netlink header, the interface message and attributes.
class Request {
 public:
  Request(uint16_t type, uint16_t flags, int index) {
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    header.nlmsg_seq = 1;
    append(&header, sizeof header);
    ifinfomsg link{};
    link.ifi_family = AF_UNSPEC;
    link.ifi_index = index;
    append(&link, sizeof link);
  }

  ifinfomsg& link() { return *reinterpret_cast<ifinfomsg*>(bytes_.data() + NLMSG_LENGTH(0)); }

  void attribute(uint16_t type, const void* data, size_t length) {
    rtattr header{};
    header.rta_type = type;
    header.rta_len = static_cast<uint16_t>(RTA_LENGTH(length));
    append(&header, sizeof header);
    append(data, length);
    pad();
  }

  // Opens a nested attribute; close it with the value returned.
  size_t open(uint16_t type) {
    const size_t at = bytes_.size();
    attribute(type, nullptr, 0);
    return at;
  }
  void close(size_t at) {
    const auto length = static_cast<uint16_t>(bytes_.size() - at);
    std::memcpy(bytes_.data() + at + offsetof(rtattr, rta_len), &length, sizeof length);
  }

  const std::vector<uint8_t>& finished() {
    const auto length = static_cast<uint32_t>(bytes_.size());
    std::memcpy(bytes_.data() + offsetof(nlmsghdr, nlmsg_len), &length, sizeof length);
    return bytes_;
  }

 private:
  void append(const void* data, size_t length) {
    const auto* from = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), from, from + length);
    if (data == nullptr) {
      bytes_.resize(bytes_.size() + length);
    }
  }
  void pad() { bytes_.resize(NLMSG_ALIGN(bytes_.size())); }

  std::vector<uint8_t> bytes_;
};

class RouteSocket {
 public:
  RouteSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~RouteSocket() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  RouteSocket(const RouteSocket&) = delete;
  RouteSocket& operator=(const RouteSocket&) = delete;

  // Sends the request and reads the one answer; the error of an NLMSG_ERROR answer (0 for an
  // acknowledgement), or -1 when netlink itself failed.
  int exchange(Request& request, std::vector<uint8_t>& reply) {
    if (fd_ < 0) {
      return -1;
    }
    const std::vector<uint8_t>& bytes = request.finished();
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
      return -1;
    }
    reply.resize(kReplyBytes);
    ssize_t got = 0;
    do {
      got = recv(fd_, reply.data(), reply.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < static_cast<ssize_t>(sizeof(nlmsghdr))) {
      return -1;
    }
    reply.resize(static_cast<size_t>(got));
    nlmsghdr header{};
    std::memcpy(&header, reply.data(), sizeof header);
    if (header.nlmsg_type == NLMSG_ERROR) {
      nlmsgerr error{};
      if (reply.size() < NLMSG_LENGTH(sizeof error)) {
        return -1;
      }
      std::memcpy(&error, reply.data() + NLMSG_LENGTH(0), sizeof error);
      return -error.error;
    }
    return 0;
  }

 private:
  int fd_;
};

int changeFlags(RouteSocket& route, int index, bool up) {
  Request request(RTM_NEWLINK, NLM_F_ACK, index);
  request.link().ifi_change = static_cast<unsigned>(IFF_UP);
  request.link().ifi_flags = up ? static_cast<unsigned>(IFF_UP) : 0U;
  std::vector<uint8_t> reply;
  return route.exchange(request, reply);
}

int changeTiming(RouteSocket& route, int index, uint32_t bitRate) {
  Request request(RTM_NEWLINK, NLM_F_ACK, index);
  const size_t linkInfo = request.open(IFLA_LINKINFO);
  static constexpr char kKind[] = "can";
  request.attribute(IFLA_INFO_KIND, kKind, sizeof kKind - 1);
  const size_t data = request.open(IFLA_INFO_DATA);
  can_bittiming timing{};
  timing.bitrate = bitRate;
  request.attribute(IFLA_CAN_BITTIMING, &timing, sizeof timing);
  request.close(data);
  request.close(linkInfo);
  std::vector<uint8_t> reply;
  return route.exchange(request, reply);
}

}  // namespace

int32_t queryLink(const std::string& interface, LinkInfo& info) {
  info = LinkInfo{};
  RouteSocket route;
  Request request(RTM_GETLINK, 0, 0);
  request.attribute(IFLA_IFNAME, interface.c_str(), interface.size() + 1);
  std::vector<uint8_t> reply;
  const int error = route.exchange(request, reply);
  if (error == ENODEV) {
    return CAN_SUCCESS;
  }
  if (error != 0) {
    return CAN_DRIVER_ERROR;
  }
  info = parseLinkMessage(reply.data(), reply.size());
  return CAN_SUCCESS;
}

int32_t setBitRate(const std::string& interface, int index, uint32_t bitRate) {
  RouteSocket route;
  int error = changeFlags(route, index, false);
  if (error == 0) {
    error = changeTiming(route, index, bitRate);
    // Up again whatever the timing's answer: the interface was up before.
    const int upError = changeFlags(route, index, true);
    if (error == 0) {
      error = upError;
    }
  }
  switch (error) {
    case 0:
      return CAN_SUCCESS;
    case EPERM:
    case EACCES:
      notice(interface + ": setting the bit rate needs CAP_NET_ADMIN; as root: ip link set " +
             interface + " down && ip link set " + interface + " type can bitrate " +
             std::to_string(bitRate) + " && ip link set " + interface + " up");
      return CAN_NO_OWNER_RIGHTS;
    case ENODEV:
      return CAN_NET_NOT_AVAILABLE;
    case EINVAL:
    case ERANGE:
    case EOPNOTSUPP:
      notice(interface + ": the controller does not take " + std::to_string(bitRate) + " bit/s");
      return CAN_INVALID_PARAMETER;
    default:
      notice(interface +
             ": setting the bit rate failed: " + std::strerror(error > 0 ? error : EIO));
      return CAN_DRIVER_ERROR;
  }
}

}  // namespace Vel::SocketCan
