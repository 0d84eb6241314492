#pragma once

#include <vel/VelAPI_Interface.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/frame.h"
#include "core/message_conversion.h"

namespace velcan {

using Vel::VelAPI_Interface::CCanChannel;
using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CCMSG;
using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eBaudrates;
using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eEcho;

// What a command wants of CAN FD on its channel.
enum class FdUse {
  Off,            // classic frames only
  IfDriverHasIt,  // FD mode on, quietly classic where the driver or the net has no FD
  Required,       // FD mode on, or the command fails
};

struct OpenSettings {
  std::optional<eBaudrates> baudrate;  // none: the net keeps its rate
  // The data bit rate of FD frames to set on the net (--data-bitrate); none keeps the net's.
  std::optional<uint32_t> dataBitRate;
  FdUse fd = FdUse::Off;
  eEcho echo = Vel::VelAPI_Interface::VelAPI_InterfaceTypes::ECHO_OFF;
  uint32_t txTimeoutMs = 1000;
  uint32_t rxTimeoutMs = 1000;
};

// One frame read, with the driver's time stamp.
struct ReadFrame {
  Frame frame;
  uint32_t stamp = 0;
};

// The options every command that opens a net shares, and what they give.
std::vector<OptionSpec> openOptions();
OpenSettings parseOpenSettings(const ParsedArgs& args);

// A CCanChannel that reports failures as OperationFailure and closes its net when it goes.
class Channel {
 public:
  // Loads the driver; a driver that cannot be loaded is CAN_CANT_LOAD_VELDRV32DLL.
  Channel();
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void open(int32_t net, const OpenSettings& settings);
  CCanChannel* operator->() { return m_channel.get(); }
  CCanChannel& operator*() { return *m_channel; }
  // The net as messages and logs name it; valid after open.
  const std::string& label() const { return m_label; }
  // The frames the driver says the channel lost since it opened, exactly, where msgLost stops
  // at 255 a frame; nothing from a driver that does not tell (only the simulator does).
  std::optional<uint64_t> lostFrames();
  // Whether the channel's FD mode is on: it then reads FD frames too.
  bool fd() const { return m_fd; }
  // Reads up to `most` frames, waiting up to the receive time-out for the first, with the FD
  // reads while FD mode is on; the driver's status, out holding what was read.
  int32_t read(std::vector<ReadFrame>& out, std::size_t most);

 private:
  void setFdMode(const OpenSettings& settings);

  std::unique_ptr<CCanChannel> m_channel;
  std::string m_label;
  bool m_open = false;
  bool m_fd = false;
  std::vector<CCMSG> m_classicBuffer;
  std::vector<CCMSGFD> m_fdBuffer;
};

// The three transmit paths of the library.
enum class TransmitPath { Send, Write, Confirmed };
// The options --write and --confirmed, and the path they choose: without either, the plain one.
// gen leaves -c to cangen's burst count, so there --confirmed has its long form only.
std::vector<OptionSpec> transmitPathOptions(bool confirmedHasShortForm = true);
TransmitPath parseTransmitPath(const ParsedArgs& args);

// The driver's status and the number of messages it says it took, which a driver may leave
// below the number offered even with CAN_SUCCESS; never above it.
struct TransmitResult {
  int32_t status = 0;
  uint32_t taken = 0;
};
TransmitResult transmit(CCanChannel& channel, TransmitPath path, std::span<const CCMSG> messages);
// The same through the FD operations, for a channel in FD mode; the write path has no FD form
// and is refused (ArgumentError).
TransmitResult transmit(CCanChannel& channel, TransmitPath path, std::span<const CCMSGFD> messages);
const char* transmitVerb(TransmitPath path);

// Microseconds since the Unix epoch, and on the steady clock, for placing frames in time.
uint64_t wallClockMicros();
uint64_t steadyClockMicros();

}  // namespace velcan
