#include <string>
#include <vector>

#include "channel.h"
#include "command.h"
#include "core/errors.h"
#include "core/frame_notation.h"
#include "core/net_names.h"

namespace velcan {
namespace {

int run(const ParsedArgs& args) {
  const auto& words = args.positional();
  const int32_t net = parseNet(words[0]);
  std::vector<CCMSG> messages;
  for (std::size_t i = 1; i < words.size(); ++i) {
    messages.push_back(toMessage(parseFrame(words[i])));
  }
  const TransmitPath path = parseTransmitPath(args);
  const OpenSettings settings = parseOpenSettings(args);

  Channel channel;
  channel.open(net, settings);
  const std::string doing =
      std::string(transmitVerb(path)) + " " + std::to_string(messages.size()) +
      (messages.size() == 1 ? " frame" : " frames") + " on " + channel.label();
  const TransmitResult result = transmit(*channel, path, messages);
  check(result.status, doing);
  if (result.taken < messages.size()) {
    // Success for fewer frames than given: the rest were not sent, and that is no success.
    throw OperationFailure(doing + ": the driver took only " + std::to_string(result.taken),
                           result.status);
  }
  return 0;
}

std::vector<OptionSpec> options() {
  return joinOptions({}, {transmitPathOptions(), openOptions()});
}

}  // namespace

const Command& sendCommand() {
  static const Command command{
      "send",
      "[options] NET FRAME...",
      "send frames (ID#DATA)",
      "Sends the frames, in the order given, in one call. A frame is ID#DATA: 3 hex digits make\n"
      "a standard identifier and 8 an extended one; DATA is 0 to 8 bytes in hex, optionally\n"
      "separated by '.'; ID#R or ID#R<len> is a remote frame. Examples: 123#DEADBEEF,\n"
      "1ABCDEF0#01.02, 7FF#R, 000#.",
      options(),
      2,
      SIZE_MAX,
      run,
  };
  return command;
}

}  // namespace velcan
