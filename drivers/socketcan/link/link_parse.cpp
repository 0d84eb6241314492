// Reading an RTM_NEWLINK message: the pure part of link_info.h.
#include <linux/can.h>
#include <linux/can/netlink.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstring>

#include "link/link_info.h"

namespace Vel::SocketCan {

namespace {

// The attributes of one nesting level, each checked to lie inside the bytes given.
template <typename Visit>
void forEachAttribute(const uint8_t* data, size_t length, Visit visit) {
  size_t at = 0;
  while (length - at >= sizeof(rtattr)) {
    rtattr header{};
    std::memcpy(&header, data + at, sizeof header);
    if (header.rta_len < sizeof(rtattr) || header.rta_len > length - at) {
      return;
    }
    visit(header.rta_type & static_cast<unsigned>(NLA_TYPE_MASK), data + at + RTA_LENGTH(0),
          static_cast<size_t>(header.rta_len) - RTA_LENGTH(0));
    const size_t step = RTA_ALIGN(header.rta_len);
    if (step > length - at) {
      return;
    }
    at += step;
  }
}

// The head of struct rtnl_link_stats64.
struct StatsHead {
  uint64_t rxPackets;
  uint64_t txPackets;
  uint64_t rxBytes;
  uint64_t txBytes;
  uint64_t rxErrors;
  uint64_t txErrors;
};
static_assert(offsetof(rtnl_link_stats64, tx_errors) == offsetof(StatsHead, txErrors));

template <typename Value>
bool readValue(const uint8_t* payload, size_t length, Value& value) {
  if (length < sizeof(Value)) {
    return false;
  }
  std::memcpy(&value, payload, sizeof(Value));
  return true;
}

void readCanData(LinkInfo& info, const uint8_t* data, size_t length) {
  forEachAttribute(data, length, [&](unsigned type, const uint8_t* payload, size_t size) {
    switch (type) {
      case IFLA_CAN_BITTIMING: {
        can_bittiming timing{};
        if (readValue(payload, size, timing)) {
          info.bitRate = timing.bitrate;
        }
        break;
      }
      case IFLA_CAN_DATA_BITTIMING: {
        can_bittiming timing{};
        if (readValue(payload, size, timing)) {
          info.dataBitRate = timing.bitrate;
        }
        break;
      }
      case IFLA_CAN_CTRLMODE: {
        can_ctrlmode mode{};
        if (readValue(payload, size, mode)) {
          info.fdMode = (mode.flags & CAN_CTRLMODE_FD) != 0;
        }
        break;
      }
      case IFLA_CAN_STATE: {
        uint32_t state = 0;
        if (readValue(payload, size, state)) {
          info.state = static_cast<CanState>(state);
        }
        break;
      }
      case IFLA_CAN_BERR_COUNTER: {
        can_berr_counter counter{};
        if (readValue(payload, size, counter)) {
          info.txErrors = counter.txerr;
          info.rxErrors = counter.rxerr;
        }
        break;
      }
      default:
        break;
    }
  });
}

void readLinkInfo(LinkInfo& info, const uint8_t* data, size_t length) {
  forEachAttribute(data, length, [&](unsigned type, const uint8_t* payload, size_t size) {
    switch (type) {
      case IFLA_INFO_KIND:
        info.kind.assign(reinterpret_cast<const char*>(payload),
                         strnlen(reinterpret_cast<const char*>(payload), size));
        break;
      case IFLA_INFO_DATA:
        readCanData(info, payload, size);
        break;
      case IFLA_INFO_XSTATS: {
        can_device_stats stats{};
        if (readValue(payload, size, stats)) {
          info.busErrors = stats.bus_error;
          info.busOffs = stats.bus_off;
        }
        break;
      }
      default:
        break;
    }
  });
}

}  // namespace

bool carriesFd(const LinkInfo& info) { return info.mtu >= CANFD_MTU; }

LinkInfo parseLinkMessage(const void* message, size_t length) {
  LinkInfo info;
  const auto* bytes = static_cast<const uint8_t*>(message);
  nlmsghdr header{};
  if (length < NLMSG_LENGTH(sizeof(ifinfomsg))) {
    return info;
  }
  std::memcpy(&header, bytes, sizeof header);
  if (header.nlmsg_type != RTM_NEWLINK || header.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)) ||
      header.nlmsg_len > length) {
    return info;
  }
  ifinfomsg link{};
  std::memcpy(&link, bytes + NLMSG_LENGTH(0), sizeof link);
  info.found = true;
  info.index = link.ifi_index;
  info.up = (link.ifi_flags & IFF_UP) != 0;
  info.isCan = link.ifi_type == ARPHRD_CAN;
  const size_t first = NLMSG_LENGTH(sizeof(ifinfomsg));
  forEachAttribute(bytes + first, header.nlmsg_len - first,
                   [&](unsigned type, const uint8_t* payload, size_t size) {
                     switch (type) {
                       case IFLA_MTU:
                         readValue(payload, size, info.mtu);
                         break;
                       case IFLA_LINKINFO:
                         readLinkInfo(info, payload, size);
                         break;
                       case IFLA_STATS64: {
                         // Kernels add fields at the end; the first ones stay where they are.
                         StatsHead stats{};
                         if (readValue(payload, size, stats)) {
                           info.rxFrames = stats.rxPackets;
                           info.txFrames = stats.txPackets;
                           info.rxErrorFrames = stats.rxErrors;
                           info.txErrorFrames = stats.txErrors;
                         }
                         break;
                       }
                       default:
                         break;
                     }
                   });
  return info;
}

}  // namespace Vel::SocketCan
