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
#include "link/link_request.h"

namespace Vel::SocketCan {

namespace {

constexpr size_t kReplyBytes = size_t{32} * 1024;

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

int changeTiming(RouteSocket& route, int index, const TimingChange& change) {
  Request request = timingRequest(index, change);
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

int32_t setTiming(const std::string& interface, int index, const TimingChange& change) {
  RouteSocket route;
  int error = changeFlags(route, index, false);
  if (error == 0) {
    error = changeTiming(route, index, change);
    // Up again whatever the timing's answer: the interface was up before.
    const int upError = changeFlags(route, index, true);
    if (error == 0) {
      error = upError;
    }
  }
  std::string rates;
  if (change.bitRate != 0) {
    rates += " bitrate " + std::to_string(change.bitRate);
  }
  if (change.dataBitRate != 0) {
    rates += " dbitrate " + std::to_string(change.dataBitRate) + " fd on";
  }
  const std::string what = change.dataBitRate != 0 ? "the data bit rate" : "the bit rate";
  switch (error) {
    case 0:
      return CAN_SUCCESS;
    case EPERM:
    case EACCES:
      notice(interface + ": setting " + what + " needs CAP_NET_ADMIN; as root: ip link set " +
             interface + " down && ip link set " + interface + " type can" + rates +
             " && ip link set " + interface + " up");
      return CAN_NO_OWNER_RIGHTS;
    case ENODEV:
      return CAN_NET_NOT_AVAILABLE;
    case EINVAL:
    case ERANGE:
    case EOPNOTSUPP:
      notice(interface + ": the controller does not take" + rates);
      return CAN_INVALID_PARAMETER;
    default:
      notice(interface + ": setting " + what +
             " failed: " + std::strerror(error > 0 ? error : EIO));
      return CAN_DRIVER_ERROR;
  }
}

}  // namespace Vel::SocketCan
