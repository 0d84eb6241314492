#include <algorithm>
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
  std::vector<Frame> frames;
  for (std::size_t i = 1; i < words.size(); ++i) {
    frames.push_back(parseFrame(words[i]));
  }
  // With one FD frame among them all go through the FD operations, in one call and in order.
  const bool fd = std::any_of(frames.begin(), frames.end(), [](const Frame& f) { return f.fd; });
  const TransmitPath path = parseTransmitPath(args);
  OpenSettings settings = parseOpenSettings(args);
  if (fd) {
    settings.fd = FdUse::Required;
  }
  std::vector<CCMSG> messages;
  std::vector<CCMSGFD> fdMessages;
  for (const Frame& frame : frames) {
    if (fd) {
      fdMessages.push_back(toFdMessage(frame));
    } else {
      messages.push_back(toMessage(frame));
    }
  }
  if (fd && path == TransmitPath::Write) {
    throw ArgumentError("--write has no CAN FD form: send FD frames without it");
  }

  Channel channel;
  channel.open(net, settings);
  const std::string doing = std::string(transmitVerb(path)) + " " + std::to_string(frames.size()) +
                            (frames.size() == 1 ? " frame" : " frames") + " on " + channel.label();
  const TransmitResult result =
      fd ? transmit(*channel, path, fdMessages) : transmit(*channel, path, messages);
  check(result.status, doing);
  if (result.taken < frames.size()) {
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
      "send frames (ID#DATA, ID##FLAGSDATA)",
      "Sends the frames, in the order given, in one call. A frame is ID#DATA: 3 hex digits make\n"
      "a standard identifier and 8 an extended one; DATA is 0 to 8 bytes in hex, optionally\n"
      "separated by '.'; ID#R or ID#R<len> is a remote frame. Examples: 123#DEADBEEF,\n"
      "1ABCDEF0#01.02, 7FF#R, 000#. A CAN FD frame is ID##FLAGSDATA: FLAGS one hex digit\n"
      "(1 bit-rate switch; ESI, 2, is the controller's and not sent), DATA up to 64 bytes,\n"
      "padded with zeros to the next FD length (12, 16, 20, 24, 32, 48, 64) as cansend pads:\n"
      "123##1DEADBEEF. With an FD frame given, FD mode goes on and every frame goes through\n"
      "the FD operations.",
      options(),
      2,
      SIZE_MAX,
      run,
  };
  return command;
}

}  // namespace velcan
