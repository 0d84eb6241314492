#include "link/link_request.h"

#include <linux/can/netlink.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>

namespace Vel::SocketCan {

Request::Request(uint16_t type, uint16_t flags, int index) {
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

ifinfomsg& Request::link() {
  return *reinterpret_cast<ifinfomsg*>(bytes_.data() + NLMSG_LENGTH(0));
}

void Request::attribute(uint16_t type, const void* data, size_t length) {
  rtattr header{};
  header.rta_type = type;
  header.rta_len = static_cast<uint16_t>(RTA_LENGTH(length));
  append(&header, sizeof header);
  append(data, length);
  pad();
}

size_t Request::open(uint16_t type) {
  const size_t at = bytes_.size();
  attribute(type, nullptr, 0);
  return at;
}

void Request::close(size_t at) {
  const auto length = static_cast<uint16_t>(bytes_.size() - at);
  std::memcpy(bytes_.data() + at + offsetof(rtattr, rta_len), &length, sizeof length);
}

const std::vector<uint8_t>& Request::finished() {
  const auto length = static_cast<uint32_t>(bytes_.size());
  std::memcpy(bytes_.data() + offsetof(nlmsghdr, nlmsg_len), &length, sizeof length);
  return bytes_;
}

void Request::append(const void* data, size_t length) {
  const auto* from = static_cast<const uint8_t*>(data);
  if (data == nullptr) {
    bytes_.resize(bytes_.size() + length);
  } else {
    bytes_.insert(bytes_.end(), from, from + length);
  }
}

void Request::pad() { bytes_.resize(NLMSG_ALIGN(bytes_.size())); }

Request timingRequest(int index, const TimingChange& change) {
  Request request(RTM_NEWLINK, NLM_F_ACK, index);
  const size_t linkInfo = request.open(IFLA_LINKINFO);
  static constexpr char kKind[] = "can";
  request.attribute(IFLA_INFO_KIND, kKind, sizeof kKind - 1);
  const size_t data = request.open(IFLA_INFO_DATA);
  if (change.bitRate != 0) {
    can_bittiming timing{};
    timing.bitrate = change.bitRate;
    request.attribute(IFLA_CAN_BITTIMING, &timing, sizeof timing);
  }
  if (change.dataBitRate != 0) {
    const can_ctrlmode mode{CAN_CTRLMODE_FD, CAN_CTRLMODE_FD};
    request.attribute(IFLA_CAN_CTRLMODE, &mode, sizeof mode);
    can_bittiming timing{};
    timing.bitrate = change.dataBitRate;
    request.attribute(IFLA_CAN_DATA_BITTIMING, &timing, sizeof timing);
  }
  request.close(data);
  request.close(linkInfo);
  return request;
}

}  // namespace Vel::SocketCan
