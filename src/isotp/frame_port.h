#pragma once

// The ISO-TP channel's way to the bus: frames of up to 64 bytes in and out of its CCanChannel,
// reads that end at a deadline, and the frames a send put aside for the next receive.

#include <vel/CCanChannel.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "isotp/isotp_frames.h"

namespace Vel::IsoTp {

using Clock = std::chrono::steady_clock;
using VelAPI_Interface::CCanChannel;
using VelAPI_Interface::VelAPI_InterfaceTypes::eErrorCodesCanChannel;

struct Frame {
  uint32_t id = 0;
  bool extended = false;
  bool remote = false;
  bool lost = false;  // the driver lost frames before this one
  bool fd = false;    // a CAN FD frame
  bool brs = false;   // with the bit-rate switch
  uint8_t length = 0;
  FrameBytes data{};

  std::span<const uint8_t> bytes() const { return {data.data(), length}; }
};

// A point in time to wait until, or none.
struct Deadline {
  Clock::time_point at{};
  bool forever = false;

  static Deadline in(uint32_t milliseconds);
  static Deadline never() { return {Clock::time_point{}, true}; }
  bool passed() const { return !forever && Clock::now() >= at; }
};

// Waits until t, sleeping while far and yielding while near, so that gaps of a few hundred
// microseconds come out as asked rather than at the scheduler's tick.
void waitUntil(Clock::time_point t);

class FramePort {
 public:
  explicit FramePort(CCanChannel& can) : m_can(can) {}

  // Whether frames travel through the CAN channel's FD operations (its FD mode is on).
  void setFd(bool fd) {
    m_fd = fd;
    m_count = 0;
    m_index = 0;
  }

  // Forgets every frame read ahead or put aside, and what the driver's time-out was set to.
  void reset();
  // The next frame, from those put aside first when withDeferred. CAN_SUCCESS with the frame,
  // CAN_RX_TIMEOUT once the deadline has passed (a passed deadline still takes what is
  // there), or the CAN channel's failing status.
  eErrorCodesCanChannel next(const Deadline& deadline, bool withDeferred, Frame& frame);
  // Keeps a frame for the next reading that takes put-aside frames.
  void defer(const Frame& frame) { m_deferred.push_back(frame); }
  // Sends the frames in one call of the CAN channel.
  eErrorCodesCanChannel send(std::span<const Frame> frames);

 private:
  eErrorCodesCanChannel fill(const Deadline& deadline);
  eErrorCodesCanChannel took(uint32_t count);
  // One read of the CAN channel into the batch, waiting or not.
  eErrorCodesCanChannel read(bool wait, uint32_t& count);

  using CCMSG = VelAPI_Interface::VelAPI_InterfaceTypes::CCMSG;
  using CCMSGFD = VelAPI_Interface::VelAPI_InterfaceTypes::CCMSGFD;
  static constexpr std::size_t kBatch = 64;

  CCanChannel& m_can;
  bool m_fd = false;
  std::vector<CCMSG> m_batch = std::vector<CCMSG>(kBatch);
  std::vector<CCMSGFD> m_batchFd = std::vector<CCMSGFD>(kBatch);
  std::vector<CCMSG> m_outgoing;
  std::vector<CCMSGFD> m_outgoingFd;
  uint32_t m_count = 0;
  uint32_t m_index = 0;
  std::deque<Frame> m_deferred;
  uint32_t m_rxTimeoutSet = 0;  // 0: not known
};

}  // namespace Vel::IsoTp
