#pragma once

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <vel/VelAPI_Interface.h>

namespace VelBench {

using Vel::VelAPI_Interface::CCanChannel;
namespace Types = Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

// Long enough never to end a read that has frames coming, short enough that a lost frame shows
// as an error instead of a hang.
inline constexpr uint32_t kRxTimeoutMs = 2000;
inline constexpr uint32_t kTxTimeoutMs = 100;

// The benchmarks measure the simulator's own cost, not the wire's: the bus they create carries
// frames as fast as they are sent. Called first thing in main, before the bus is opened; on a
// bus that exists already (scripts/bench makes a fresh one) it changes nothing.
inline void useUnpacedBus() {
#ifdef _WIN32
  _putenv_s("VELSIM_PACING", "0");
#else
  setenv("VELSIM_PACING", "0", 1);
#endif
}

// Opens a channel on the net at 500 kbit/s with echo off; throws std::runtime_error with the
// status when the driver refuses.
inline std::unique_ptr<CCanChannel> openChannel(Types::eNetNumbers net, const char* name) {
  std::unique_ptr<CCanChannel> channel;
  try {
    channel = std::make_unique<CCanChannel>();
  } catch (const char* error) {
    throw std::runtime_error(std::string("VELDRV32.dll: ") + error);
  }
  const auto status =
      channel->CanOpen(net, Types::KBITS500, Types::ECHO_OFF, kTxTimeoutMs, kRxTimeoutMs, name);
  if (status != Types::CAN_SUCCESS) {
    throw std::runtime_error(std::string("CanOpen on net ") + std::to_string(net) +
                             " failed with status " + std::to_string(status));
  }
  return channel;
}

inline std::vector<std::unique_ptr<CCanChannel>> openChannels(Types::eNetNumbers net,
                                                              std::size_t count, const char* name) {
  std::vector<std::unique_ptr<CCanChannel>> channels;
  for (std::size_t i = 0; i < count; ++i) {
    channels.push_back(openChannel(net, name));
  }
  return channels;
}

}  // namespace VelBench
