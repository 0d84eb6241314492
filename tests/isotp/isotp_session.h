#pragma once

#include <gtest/gtest.h>
#include <vel/VelAPI_Interface.h>

#include <cstdint>
#include <memory>
#include <vector>

// What the ISO-TP tests on the simulator share: an ISO-TP channel, and a plain CAN channel on
// the same net that plays a peer frame by frame, so that a test can send any frame, broken ones
// too, and see every frame the ISO-TP channel sends.
namespace Vel::IsoTpTest {

using Vel::VelAPI_Interface::CCanChannel;
using Vel::VelAPI_Interface::CIsoTpChannel;
using Vel::VelAPI_Interface::IsoTpResultName;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using Bytes = std::vector<uint8_t>;

inline constexpr eNetNumbers kNet = VIRTUAL_DEVICE_1_CH1;
// This side sends on kTx and receives on kRx; the peer the other way round.
inline constexpr uint32_t kTx = 0x7E0;
inline constexpr uint32_t kRx = 0x7E8;

Bytes pattern(std::size_t n, uint8_t seed = 0);

std::unique_ptr<CIsoTpChannel> openIsoTp(uint32_t tx = kTx, uint32_t rx = kRx,
                                         bool extended = false);

// A frame as the peer sees it: identifier, kind, data and the driver's time stamp (µs).
struct SeenFrame {
  uint32_t id = 0;
  bool extended = false;
  Bytes data;
  uint32_t stamp = 0;
};

class RawPeer {
 public:
  RawPeer();
  void send(uint32_t id, const Bytes& data, bool extended = false);
  // The next frame, or none within the time-out.
  bool next(SeenFrame& frame, uint32_t timeoutMs = 2000);
  CCanChannel& channel() { return can_; }

 private:
  CCanChannel can_;
};

}  // namespace Vel::IsoTpTest
