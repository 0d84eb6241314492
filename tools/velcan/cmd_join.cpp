/*
 * Joins a net and a virtual net into one bus, or parts them again with --part, by a single driver
 * call. Nothing is opened, so the messages name both nets by their numbers' labels and not by the
 * channel's.
 */
#include "channel.h"
#include "command.h"
#include "core/errors.h"
#include "core/net_names.h"

namespace velcan {
namespace {

int run(const ParsedArgs& args) {
  const int32_t physical = parseNet(args.positional()[0]);
  const int32_t virtualNet = parseNet(args.positional()[1]);
  const bool part = args.has("part");
  Channel channel;  // setting up virtual nets needs no open net
  // The last argument picks the direction: 1 joins and 0 parts, so --part turns into 0.
  check(channel->CanSetVirtual(static_cast<uint32_t>(physical), static_cast<uint32_t>(virtualNet),
                               part ? 0 : 1),
        std::string(part ? "parting " : "joining ") + netLabel(physical) + " and " +
            netLabel(virtualNet));
  return 0;
}

}  // namespace

const Command& joinCommand() {
  static const Command command{
      "join",
      "[options] NET VIRTUAL_NET",
      "join two nets into one bus (virtual net)",
      "Joins the net NET and the virtual net VIRTUAL_NET into one bus, so that frames sent on\n"
      "either reach the handles of both; --part parts them again.",
      {{"part", 'p', "", "part the two nets instead"}},
      2,
      2,
      run,
  };
  return command;
}

}  // namespace velcan
