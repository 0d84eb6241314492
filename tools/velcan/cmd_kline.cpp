#include <cstdio>
#include <vector>

#include "apply_filters.h"
#include "channel.h"
#include "command.h"
#include "core/errors.h"
#include "core/hex_data.h"
#include "core/net_names.h"
#include "core/numbers.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

// A K-Line stream is cut into 8-byte frames by the library; this only bounds what one command
// line asks for.
constexpr std::size_t kMaxStream = 65536;
// The library takes the last frame whole, so a read may bring up to 7 bytes more than wanted.
constexpr std::size_t kLastFrameSlack = 7;

int runSend(const ParsedArgs& args) {
  const int32_t net = parseNet(args.positional()[0]);
  const std::vector<uint8_t> bytes = parseHexData(args.positional()[1], kMaxStream, "K-Line data");
  if (bytes.empty()) {
    throw ArgumentError("no K-Line bytes to send");
  }
  Channel channel;
  channel.open(net, parseOpenSettings(args));
  check(channel->CanSendKLine(bytes, static_cast<uint32_t>(bytes.size())),
        "sending " + std::to_string(bytes.size()) + " K-Line bytes on " + channel.label());
  return 0;
}

int runRead(const ParsedArgs& args) {
  const int32_t net = parseNet(args.positional()[0]);
  const auto wanted =
      static_cast<uint32_t>(parseUnsigned(args.positional()[1], kMaxStream, "length"));
  if (wanted == 0) {
    throw ArgumentError("the length must be at least 1 byte");
  }
  OpenSettings settings = parseOpenSettings(args);
  settings.rxTimeoutMs = static_cast<uint32_t>(
      parseUnsigned(args.value("timeout").value_or("1000"), INT32_MAX, "time-out"));

  Channel channel;
  channel.open(net, settings);
  applyChannelFilters(channel, ChannelFilters{});
  std::fprintf(stderr, "velcan kline read: listening on %s\n", channel.label().c_str());
  std::fflush(stderr);

  std::vector<uint8_t> buffer(wanted + kLastFrameSlack);
  uint32_t received = wanted;
  const int32_t status = channel->CanReadKLine(buffer, &received);
  // What arrived is shown even when the stream broke off.
  if (received > 0) {
    std::printf("%s\n", formatHexBytes(std::span(buffer).first(received), ' ').c_str());
  }
  check(status, "reading " + std::to_string(wanted) + " K-Line bytes on " + channel.label() +
                    " (got " + std::to_string(received) + ")");
  return 0;
}

std::vector<OptionSpec> readOptions() {
  return joinOptions(
      {{"timeout", 'T', "MS", "wait at most MS milliseconds for each frame (default 1000)"}},
      {openOptions()});
}

}  // namespace

const Command& klineSendCommand() {
  static const Command command{
      "kline send",
      "[options] NET HEX|@FILE|@-",
      "send a K-Line byte stream",
      "Sends the bytes (hex pairs, optionally separated by '.') as one K-Line transfer: the\n"
      "library cuts it into flagged frames of up to 8 bytes and confirms the last one. 1 to\n"
      "65536 bytes; @FILE reads them from FILE and @- from standard input, where spaces and\n"
      "line ends may separate the pairs too.",
      openOptions(),
      2,
      2,
      runSend,
  };
  return command;
}

const Command& klineReadCommand() {
  static const Command command{
      "kline read",
      "[options] NET LEN",
      "receive a K-Line byte stream",
      "Receives frames until at least LEN bytes have arrived and prints the bytes in hex. The\n"
      "last frame is taken whole, so up to 7 bytes more may be shown. 'velcan kline read:\n"
      "listening on NET' goes to stderr once the net is open.",
      readOptions(),
      2,
      2,
      runRead,
  };
  return command;
}

}  // namespace velcan
