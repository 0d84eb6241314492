/*
 * Flashes a firmware image into a device by opening a channel on one of its nets and handing the
 * library the file name; a refusal is reported with the file and the channel's label.
 */
#include "channel.h"
#include "command.h"
#include "core/errors.h"
#include "core/net_names.h"

namespace velcan {
namespace {

int run(const ParsedArgs& args) {
  const std::string& file = args.positional()[0];
  // Parsed before the channel opens, so a bad net name fails first. The default is spelled out
  // again in the option's help.
  const int32_t net = parseNet(args.value("net").value_or("VIRTUAL_DEVICE_1_CH1"));
  Channel channel;
  // The library flashes the device of the net the channel was opened on.
  channel.open(net, parseOpenSettings(args));
  check(channel->CanFlashDevice(file),
        "flashing " + file + " into the device of " + channel.label());
  return 0;
}

std::vector<OptionSpec> options() {
  return joinOptions(
      {{"net", 'N', "NET", "a net of the device to flash (default VIRTUAL_DEVICE_1_CH1)"}},
      {openOptions()});
}

}  // namespace

const Command& flashCommand() {
  static const Command command{
      "flash",
      "[options] FILE",
      "flash a device's firmware",
      "Flashes the firmware image FILE into the device that the net given by --net belongs to.",
      options(),
      1,
      1,
      run,
  };
  return command;
}

}  // namespace velcan
