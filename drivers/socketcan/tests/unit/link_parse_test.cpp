#include <linux/can.h>
#include <linux/can/netlink.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/link_info.h"
#include "link/link_request.h"

namespace Vel::SocketCan {
namespace {

// An RTM_NEWLINK message as the kernel writes one.
class Message {
 public:
  explicit Message(unsigned flags, uint16_t type = ARPHRD_CAN) {
    nlmsghdr header{};
    header.nlmsg_type = RTM_NEWLINK;
    put(&header, sizeof header);
    ifinfomsg link{};
    link.ifi_index = 7;
    link.ifi_type = type;
    link.ifi_flags = flags;
    put(&link, sizeof link);
  }
  void attribute(uint16_t type, const void* data, size_t length) {
    rtattr header{static_cast<uint16_t>(RTA_LENGTH(length)), type};
    put(&header, sizeof header);
    put(data, length);
    bytes.resize(RTA_ALIGN(bytes.size()));
  }
  size_t open(uint16_t type) {
    const size_t at = bytes.size();
    attribute(type, nullptr, 0);
    return at;
  }
  void close(size_t at) {
    const auto length = static_cast<uint16_t>(bytes.size() - at);
    std::memcpy(bytes.data() + at, &length, sizeof length);
  }
  std::vector<uint8_t>& finished() {
    const auto length = static_cast<uint32_t>(bytes.size());
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
  }
  std::vector<uint8_t> bytes;

 private:
  void put(const void* data, size_t length) {
    const auto* from = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), from, from + (data != nullptr ? length : 0));
  }
};

Message canController() {
  Message m(IFF_UP | IFF_RUNNING);
  const size_t info = m.open(IFLA_LINKINFO);
  m.attribute(IFLA_INFO_KIND, "can", 4);
  const size_t data = m.open(IFLA_INFO_DATA);
  can_bittiming timing{};
  timing.bitrate = 250000;
  m.attribute(IFLA_CAN_BITTIMING, &timing, sizeof timing);
  const uint32_t state = CAN_STATE_ERROR_PASSIVE;
  m.attribute(IFLA_CAN_STATE, &state, sizeof state);
  const can_berr_counter counter{130, 7};
  m.attribute(IFLA_CAN_BERR_COUNTER, &counter, sizeof counter);
  m.close(data);
  can_device_stats stats{};
  stats.bus_error = 42;
  stats.bus_off = 3;
  m.attribute(IFLA_INFO_XSTATS, &stats, sizeof stats);
  m.close(info);
  uint64_t counts[6] = {100, 200, 1000, 2000, 5, 6};
  m.attribute(IFLA_STATS64, counts, sizeof counts);
  return m;
}

TEST(LinkParse, AControllersRateStateCountersAndStatistics) {
  Message m = canController();
  const std::vector<uint8_t>& bytes = m.finished();
  const LinkInfo info = parseLinkMessage(bytes.data(), bytes.size());
  ASSERT_TRUE(info.found);
  EXPECT_EQ(info.index, 7);
  EXPECT_TRUE(info.up);
  EXPECT_TRUE(info.isCan);
  EXPECT_EQ(info.kind, "can");
  EXPECT_EQ(info.bitRate, 250000U);
  EXPECT_EQ(info.state, CanState::ErrorPassive);
  EXPECT_EQ(info.txErrors, 130);
  EXPECT_EQ(info.rxErrors, 7);
  EXPECT_EQ(info.busErrors, 42U);
  EXPECT_EQ(info.busOffs, 3U);
  EXPECT_EQ(info.rxFrames, 100U);
  EXPECT_EQ(info.txFrames, 200U);
  EXPECT_EQ(info.rxErrorFrames, 5U);
  EXPECT_EQ(info.txErrorFrames, 6U);
}

TEST(LinkParse, AVirtualInterfaceHasNoRateAndADownOneSaysSo) {
  Message m(0);
  const size_t info = m.open(IFLA_LINKINFO);
  m.attribute(IFLA_INFO_KIND, "vcan", 5);
  m.close(info);
  const std::vector<uint8_t>& bytes = m.finished();
  const LinkInfo link = parseLinkMessage(bytes.data(), bytes.size());
  ASSERT_TRUE(link.found);
  EXPECT_FALSE(link.up);
  EXPECT_EQ(link.kind, "vcan");
  EXPECT_EQ(link.bitRate, 0U);
  EXPECT_EQ(link.state, CanState::ErrorActive);
}

TEST(LinkParse, AnFdControllersDataRateModeAndMtu) {
  Message m(IFF_UP);
  const uint32_t mtu = CANFD_MTU;
  m.attribute(IFLA_MTU, &mtu, sizeof mtu);
  const size_t info = m.open(IFLA_LINKINFO);
  m.attribute(IFLA_INFO_KIND, "can", 4);
  const size_t data = m.open(IFLA_INFO_DATA);
  can_bittiming timing{};
  timing.bitrate = 500000;
  m.attribute(IFLA_CAN_BITTIMING, &timing, sizeof timing);
  timing.bitrate = 2000000;
  m.attribute(IFLA_CAN_DATA_BITTIMING, &timing, sizeof timing);
  const can_ctrlmode mode{CAN_CTRLMODE_FD | CAN_CTRLMODE_LOOPBACK, CAN_CTRLMODE_FD};
  m.attribute(IFLA_CAN_CTRLMODE, &mode, sizeof mode);
  m.close(data);
  m.close(info);
  const std::vector<uint8_t>& bytes = m.finished();
  const LinkInfo link = parseLinkMessage(bytes.data(), bytes.size());
  EXPECT_EQ(link.bitRate, 500000U);
  EXPECT_EQ(link.dataBitRate, 2000000U);
  EXPECT_TRUE(link.fdMode);
  EXPECT_EQ(link.mtu, CANFD_MTU);
  EXPECT_TRUE(carriesFd(link));
}

TEST(LinkParse, OnlyAnFdMtuCarriesFdFrames) {
  for (const uint32_t mtu :
       {0U, static_cast<uint32_t>(CAN_MTU), static_cast<uint32_t>(CANFD_MTU)}) {
    Message m(IFF_UP);
    m.attribute(IFLA_MTU, &mtu, sizeof mtu);
    const size_t info = m.open(IFLA_LINKINFO);
    m.attribute(IFLA_INFO_KIND, "vcan", 5);
    m.close(info);
    const std::vector<uint8_t>& bytes = m.finished();
    const LinkInfo link = parseLinkMessage(bytes.data(), bytes.size());
    EXPECT_EQ(link.mtu, mtu);
    EXPECT_EQ(carriesFd(link), mtu == CANFD_MTU) << mtu;
    EXPECT_FALSE(link.fdMode);
    EXPECT_EQ(link.dataBitRate, 0U);
  }
}

// What the driver asks of the kernel to set rates: `ip link set DEV type can bitrate R` and, for
// the data phase, `... dbitrate D fd on`. The request is an RTM_NEWLINK, which the link parser
// reads like the kernel's own.
TEST(TimingRequest, CarriesTheRatesAndFdModeAsIpLinkSetsThem) {
  struct Case {
    TimingChange change;
    bool fdMode;
  };
  for (const Case& c :
       {Case{{500000, 0}, false}, Case{{500000, 2000000}, true}, Case{{0, 5000000}, true}}) {
    Request request = timingRequest(9, c.change);
    const std::vector<uint8_t>& bytes = request.finished();
    nlmsghdr header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.nlmsg_len, bytes.size());
    EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
    const LinkInfo link = parseLinkMessage(bytes.data(), bytes.size());
    ASSERT_TRUE(link.found);
    EXPECT_EQ(link.index, 9);
    EXPECT_EQ(link.kind, "can");
    EXPECT_EQ(link.bitRate, c.change.bitRate);
    EXPECT_EQ(link.dataBitRate, c.change.dataBitRate);
    EXPECT_EQ(link.fdMode, c.fdMode);
  }
}

TEST(LinkParse, AnEthernetInterfaceIsNoCan) {
  Message m(IFF_UP, ARPHRD_ETHER);
  const std::vector<uint8_t>& bytes = m.finished();
  EXPECT_FALSE(parseLinkMessage(bytes.data(), bytes.size()).isCan);
}

TEST(LinkParse, ShortMessagesAndOverlongAttributesReadNothingOutside) {
  Message m = canController();
  std::vector<uint8_t> bytes = m.finished();
  // The message claims fewer bytes than it has: attributes beyond are not read.
  const uint32_t shortLength = NLMSG_LENGTH(sizeof(ifinfomsg)) + 8;
  std::memcpy(bytes.data(), &shortLength, sizeof shortLength);
  const LinkInfo cut = parseLinkMessage(bytes.data(), bytes.size());
  EXPECT_TRUE(cut.found);
  EXPECT_EQ(cut.bitRate, 0U);
  // A length larger than the buffer: refused whole.
  const uint32_t longLength = static_cast<uint32_t>(bytes.size() + 100);
  std::memcpy(bytes.data(), &longLength, sizeof longLength);
  EXPECT_FALSE(parseLinkMessage(bytes.data(), bytes.size()).found);
  // Fewer bytes than a header.
  EXPECT_FALSE(parseLinkMessage(bytes.data(), 10).found);
  // An attribute that says it runs past its nest.
  Message bad(IFF_UP);
  const size_t info = bad.open(IFLA_LINKINFO);
  bad.attribute(IFLA_INFO_KIND, "can", 4);
  bad.close(info);
  std::vector<uint8_t>& badBytes = bad.finished();
  const uint16_t overlong = 0x4000;
  std::memcpy(badBytes.data() + info + sizeof(rtattr), &overlong, sizeof overlong);
  const LinkInfo broken = parseLinkMessage(badBytes.data(), badBytes.size());
  EXPECT_TRUE(broken.found);
  EXPECT_EQ(broken.kind, "");
}

}  // namespace
}  // namespace Vel::SocketCan
