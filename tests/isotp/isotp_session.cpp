#include "isotp_session.h"

namespace Vel::IsoTpTest {

Bytes pattern(std::size_t n, uint8_t seed) {
  Bytes bytes(n);
  uint32_t x = 0x9E3779B9U ^ seed;
  for (auto& b : bytes) {
    x = x * 1664525U + 1013904223U;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

std::unique_ptr<CIsoTpChannel> openIsoTp(uint32_t tx, uint32_t rx, bool extended) {
  auto channel = std::make_unique<CIsoTpChannel>();
  EXPECT_EQ(channel->IsoTpOpen(kNet, KBITS500, tx, rx, extended), CAN_SUCCESS);
  return channel;
}

RawPeer::RawPeer() {
  EXPECT_EQ(can_.CanOpen(kNet, KBITS500, ECHO_OFF, 1000, 2000, "peer"), CAN_SUCCESS);
  EXPECT_EQ(can_.CanSetDriverTimestamps(true), CAN_SUCCESS);
}

void RawPeer::send(uint32_t id, const Bytes& data, bool extended) {
  CCMSG m;
  m.set_Id(id);
  m.set_Extended(extended ? 1 : 0);
  m.set_Len(static_cast<uint8_t>(data.size()));
  for (std::size_t i = 0; i < data.size() && i < 8; ++i) {
    m.set_Data(static_cast<uint16_t>(i), data[i]);
  }
  ASSERT_EQ(can_.CanSend(m), CAN_SUCCESS);
}

bool RawPeer::next(SeenFrame& frame, uint32_t timeoutMs) {
  if (can_.CanSetTimeout(TIMEOUT_TYPE_RX, timeoutMs) != CAN_SUCCESS) return false;
  CCMSG m;
  if (can_.CanRead(m) != CAN_SUCCESS) return false;
  frame.id = m.get_Id();
  frame.extended = m.get_Extended() != 0;
  frame.data.clear();
  for (uint16_t i = 0; i < m.get_Len() && i < 8; ++i) frame.data.push_back(m.get_Data(i));
  frame.stamp = m.get_Tstamp();
  return true;
}

}  // namespace Vel::IsoTpTest
