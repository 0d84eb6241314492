#include "session.h"

#include <cstddef>

namespace Vel::Conformance {

// The requests for the low and the high half of the exact loss total.
constexpr uint32_t kLostFramesLow = 0x56530001;
constexpr uint32_t kLostFramesHigh = 0x56530002;

std::unique_ptr<CCanChannel> openChannel(eNetNumbers net, ChannelOptions options) {
  auto channel = std::make_unique<CCanChannel>();
  EXPECT_EQ(channel->CanOpen(net, options.baud, options.echo, options.txTimeoutMs,
                             options.rxTimeoutMs, "conformance"),
            CAN_SUCCESS)
      << "net " << net;
  return channel;
}

CCMSG message(uint32_t id, std::vector<uint8_t> data, bool extended, bool remote) {
  CCMSG m;
  m.set_Id(id);
  m.set_Len(static_cast<uint8_t>(data.size()));
  m.set_Extended(extended ? 1 : 0);
  m.set_Remote(remote ? 1 : 0);
  for (size_t i = 0; i < data.size() && i < 8; ++i) {
    m.set_Data(static_cast<uint16_t>(i), data[i]);
  }
  return m;
}

std::vector<CCMSG> drain(CCanChannel& channel) {
  std::vector<CCMSG> all;
  std::vector<CCMSG> batch(64);
  for (;;) {
    uint32_t count = static_cast<uint32_t>(batch.size());
    if (channel.CanReadNoWait(batch, &count) != CAN_SUCCESS || count == 0) {
      return all;
    }
    all.insert(all.end(), batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(count));
  }
}

std::vector<CCMSG> readFrames(CCanChannel& channel, size_t count) {
  std::vector<CCMSG> all;
  while (all.size() < count) {
    std::vector<CCMSG> batch(count - all.size());
    uint32_t got = static_cast<uint32_t>(batch.size());
    if (channel.CanRead(batch, got) != CAN_SUCCESS || got == 0) {
      return all;
    }
    all.insert(all.end(), batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(got));
  }
  return all;
}

std::vector<uint32_t> idsOf(const std::vector<CCMSG>& messages) {
  std::vector<uint32_t> ids;
  ids.reserve(messages.size());
  for (const CCMSG& m : messages) {
    ids.push_back(m.get_Id());
  }
  return ids;
}

CStatusData statusOf(CCanChannel& channel) {
  CStatusData status;
  EXPECT_EQ(channel.CanStatus(status), CAN_SUCCESS);
  return status;
}

void sendAll(CCanChannel& channel, const std::vector<CCMSG>& messages) {
  uint32_t count = static_cast<uint32_t>(messages.size());
  ASSERT_EQ(channel.CanSend(messages, count), CAN_SUCCESS);
  ASSERT_EQ(count, messages.size());
}

std::vector<CCMSG> readUpToMarker(CCanChannel& from, CCanChannel& to) {
  EXPECT_EQ(from.CanSend(message(kMarkerId, {0x4D})), CAN_SUCCESS);
  std::vector<CCMSG> before;
  for (;;) {
    CCMSG m;
    if (to.CanRead(m) != CAN_SUCCESS) {
      ADD_FAILURE() << "the marker never came, after " << before.size() << " frames";
      return before;
    }
    if (m.get_Id() == kMarkerId && m.get_Len() == 1 && m.get_Data(0) == 0x4D) {
      return before;
    }
    before.push_back(m);
  }
}

testing::AssertionResult sameFrame(const CCMSG& expected, const CCMSG& actual) {
  if (expected.get_Id() != actual.get_Id() || expected.get_Len() != actual.get_Len() ||
      expected.get_Extended() != actual.get_Extended() ||
      expected.get_Remote() != actual.get_Remote()) {
    return testing::AssertionFailure()
           << "id/len/ext/rtr " << actual.get_Id() << "/" << int{actual.get_Len()} << "/"
           << int{actual.get_Extended()} << "/" << int{actual.get_Remote()} << ", expected "
           << expected.get_Id() << "/" << int{expected.get_Len()} << "/"
           << int{expected.get_Extended()} << "/" << int{expected.get_Remote()};
  }
  for (uint16_t i = 0; i < 8; ++i) {
    if (expected.get_Data(i) != actual.get_Data(i)) {
      return testing::AssertionFailure() << "data byte " << i << " differs";
    }
  }
  return testing::AssertionSuccess();
}

uint64_t lostFramesOf(CCanChannel& channel) {
  uint32_t low = kLostFramesLow;
  uint32_t high = kLostFramesHigh;
  EXPECT_EQ(channel.CanInstruction(&low), CAN_SUCCESS);
  EXPECT_EQ(channel.CanInstruction(&high), CAN_SUCCESS);
  return uint64_t{high} << 32 | low;
}

}  // namespace Vel::Conformance
