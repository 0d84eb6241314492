#include "channel.h"

#include <algorithm>
#include <chrono>

#include "core/baud_names.h"
#include "core/errors.h"
#include "core/load_channel.h"
#include "core/net_names.h"
#include "core/numbers.h"

namespace velcan {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

std::vector<OptionSpec> openOptions() {
  return {
      {"baud", 'B', "RATE", "set the net's baud rate (KBITS500, 500000, 500k); default: keep it"},
      {"tx-timeout", '\0', "MS", "transmit time-out of the channel (default 1000)"},
      {"data-bitrate", '\0', "RATE",
       "set the net's data bit rate of CAN FD frames (2000000, 2M); default: keep it"},
  };
}

OpenSettings parseOpenSettings(const ParsedArgs& args) {
  OpenSettings settings;
  if (auto baud = args.value("baud")) {
    settings.baudrate = parseBaudrate(*baud);
  }
  if (auto rate = args.value("data-bitrate")) {
    settings.dataBitRate = Vel::VelAPI_Interface::ParseBitRate(*rate);
    if (!settings.dataBitRate) {
      throw ArgumentError("data bit rate '" + *rate +
                          "' is no bit rate (such as 2000000, 2M or 5000k)");
    }
  }
  if (auto timeout = args.value("tx-timeout")) {
    settings.txTimeoutMs = static_cast<uint32_t>(parseUnsigned(*timeout, INT32_MAX, "time-out"));
  }
  return settings;
}

Channel::Channel() : m_channel(loadChannel()) {}

Channel::~Channel() {
  if (m_open) {
    m_channel->CanClose();  // nothing is left to do about a failed close on the way out
  }
}

void Channel::open(int32_t net, const OpenSettings& settings) {
  m_label = netLabel(net);
  const auto netNumber = static_cast<eNetNumbers>(net);
  int32_t status = CAN_SUCCESS;
  std::string doing = "opening " + m_label;
  if (settings.baudrate) {
    doing += " at " + std::string(baudName(*settings.baudrate).value_or("the given baud rate"));
    try {
      status = m_channel->CanOpen(netNumber, *settings.baudrate, settings.echo,
                                  settings.txTimeoutMs, settings.rxTimeoutMs, "velcan");
    } catch (const char* reason) {
      throw ToolError(doing + ": the driver raised an exception (" + reason + ")");
    }
  } else {
    status = m_channel->CanOpen(netNumber, settings.echo, settings.txTimeoutMs,
                                settings.rxTimeoutMs, "velcan");
  }
  // A failed open may still leave a handle behind (a failed baud-rate step): close it too.
  m_open = true;
  check(status, doing);
  setFdMode(settings);
}

void Channel::setFdMode(const OpenSettings& settings) {
  m_fd = false;
  if (settings.fd == FdUse::Off && !settings.dataBitRate) {
    return;
  }
  const bool on = settings.fd != FdUse::Off;
  const int32_t status = m_channel->CanSetFdMode(on, settings.dataBitRate.value_or(0));
  if (status == CAN_NOT_SUPPORTED && settings.fd == FdUse::IfDriverHasIt && !settings.dataBitRate) {
    return;  // the driver or the net has no FD: classic frames are all there is to read
  }
  std::string doing =
      on ? "turning FD mode on on " + m_label : "setting the data bit rate of " + m_label;
  if (settings.dataBitRate) {
    doing += " at a data bit rate of " + std::to_string(*settings.dataBitRate) + " bit/s";
  }
  check(status, doing);
  m_fd = on;
}

int32_t Channel::read(std::vector<ReadFrame>& out, std::size_t most) {
  out.clear();
  auto count = static_cast<uint32_t>(most);
  int32_t status = CAN_SUCCESS;
  if (m_fd) {
    m_fdBuffer.resize(most);
    status = m_channel->CanReadFd(std::span(m_fdBuffer), &count);
    if (status == CAN_SUCCESS) {
      for (const CCMSGFD& message :
           std::span(m_fdBuffer).first(std::min<std::size_t>(count, most))) {
        out.push_back({toFrame(message), message.get_Tstamp()});
      }
    }
  } else {
    m_classicBuffer.resize(most);
    status = m_channel->CanRead(std::span(m_classicBuffer), count);
    if (status == CAN_SUCCESS) {
      for (const CCMSG& message :
           std::span(m_classicBuffer).first(std::min<std::size_t>(count, most))) {
        out.push_back({toFrame(message), message.get_Tstamp()});
      }
    }
  }
  return status;
}

std::optional<uint64_t> Channel::lostFrames() {
  // The simulator's requests of CanInstruction for the two halves of the count (its manual,
  // docs/simulator.md). Reading the high half on both sides of the low one keeps a count that
  // carries into the high half meanwhile from coming out torn.
  constexpr uint32_t kLostFramesLow = 0x56530001;
  constexpr uint32_t kLostFramesHigh = 0x56530002;
  auto ask = [this](uint32_t request) -> std::optional<uint32_t> {
    uint32_t data = request;
    if (m_channel->CanInstruction(&data) != CAN_SUCCESS) {
      return std::nullopt;
    }
    return data;
  };
  for (;;) {
    const std::optional<uint32_t> high = ask(kLostFramesHigh);
    const std::optional<uint32_t> low = ask(kLostFramesLow);
    const std::optional<uint32_t> highAgain = ask(kLostFramesHigh);
    if (!high || !low || !highAgain) {
      return std::nullopt;
    }
    if (*high == *highAgain) {
      return uint64_t{*high} << 32 | *low;
    }
  }
}

std::vector<OptionSpec> transmitPathOptions(bool confirmedHasShortForm) {
  return {
      {"confirmed", confirmedHasShortForm ? 'c' : '\0', "",
       "confirmed transmit: return once the frames are on the bus"},
      {"write", 'w', "", "send through the driver's write path"},
  };
}

TransmitPath parseTransmitPath(const ParsedArgs& args) {
  if (args.has("write") && args.has("confirmed")) {
    throw ArgumentError("--write and --confirmed exclude each other");
  }
  if (args.has("write")) {
    return TransmitPath::Write;
  }
  return args.has("confirmed") ? TransmitPath::Confirmed : TransmitPath::Send;
}

TransmitResult transmit(CCanChannel& channel, TransmitPath path, std::span<const CCMSG> messages) {
  const auto offered = static_cast<uint32_t>(messages.size());
  uint32_t count = offered;
  int32_t status = CAN_INVALID_PARAMETER;
  switch (path) {
    case TransmitPath::Send:
      status = channel.CanSend(messages, count);
      break;
    case TransmitPath::Write:
      status = channel.CanWrite(messages, &count);
      break;
    case TransmitPath::Confirmed:
      status = channel.CanConfirmedTransmit(messages, &count);
      break;
  }
  // The count comes back from the driver uninterpreted; more than was offered cannot be true.
  return {status, std::min(count, offered)};
}

TransmitResult transmit(CCanChannel& channel, TransmitPath path,
                        std::span<const CCMSGFD> messages) {
  const auto offered = static_cast<uint32_t>(messages.size());
  uint32_t count = offered;
  int32_t status = CAN_INVALID_PARAMETER;
  switch (path) {
    case TransmitPath::Send:
      status = channel.CanSendFd(messages, &count);
      break;
    case TransmitPath::Write:
      throw ArgumentError("--write has no CAN FD form: send FD frames without it");
    case TransmitPath::Confirmed:
      status = channel.CanConfirmedTransmitFd(messages, &count);
      break;
  }
  return {status, std::min(count, offered)};
}

const char* transmitVerb(TransmitPath path) {
  switch (path) {
    case TransmitPath::Send:
      return "sending";
    case TransmitPath::Write:
      return "writing";
    case TransmitPath::Confirmed:
      return "transmitting (confirmed)";
  }
  return "sending";
}

uint64_t wallClockMicros() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

uint64_t steadyClockMicros() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace velcan
