#pragma once

#include <gtest/gtest.h>
#include <vel/VelAPI_Interface.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver_under_test.h"

// What the conformance cases share: short ways to open channels and to make and read messages,
// all through the library's public interface.
namespace Vel::Conformance {

using Vel::VelAPI_Interface::CCanChannel;

inline const DriverUnderTest& driver() { return driverUnderTest(); }

struct ChannelOptions {
  eBaudrates baud = KBITS500;
  eEcho echo = ECHO_OFF;
  uint32_t txTimeoutMs = 2'000;
  uint32_t rxTimeoutMs = 2'000;
};

// A channel opened with a baud rate (so filtering is off); fails the test if it cannot open.
std::unique_ptr<CCanChannel> openChannel(eNetNumbers net, ChannelOptions options = {});
inline std::unique_ptr<CCanChannel> openChannel(ChannelOptions options = {}) {
  return openChannel(driver().net, options);
}

CCMSG message(uint32_t id, std::vector<uint8_t> data = {}, bool extended = false,
              bool remote = false);

// Everything that can be read without waiting.
std::vector<CCMSG> drain(CCanChannel& channel);
// Exactly `count` frames, each waited for up to the channel's receive time-out; fewer when one
// does not come.
std::vector<CCMSG> readFrames(CCanChannel& channel, size_t count);
std::vector<uint32_t> idsOf(const std::vector<CCMSG>& messages);

// The channel's status; fails the test if it cannot be read.
CStatusData statusOf(CCanChannel& channel);

// Sends every message in one array call and expects all of them to go out.
void sendAll(CCanChannel& channel, const std::vector<CCMSG>& messages);

// Sends a last frame from `from` and reads `to` up to it: everything sent before it to `to` is
// then there, on a driver that delivers frames in the background too. The frames before the
// marker, in order.
std::vector<CCMSG> readUpToMarker(CCanChannel& from, CCanChannel& to);
inline constexpr uint32_t kMarkerId = 0x7EE;

testing::AssertionResult sameFrame(const CCMSG& expected, const CCMSG& actual);

// The exact number of frames a channel lost since it opened (the two requests of
// canInstruction).
uint64_t lostFramesOf(CCanChannel& channel);

}  // namespace Vel::Conformance
