#include <cstdio>

#include "channel.h"
#include "command.h"
#include "core/errors.h"
#include "core/log_names.h"
#include "core/net_names.h"
#include "core/numbers.h"
#include "core/table.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

std::string hex32(uint32_t value) {
  std::string digits = formatHexNumber(value);
  return "0x" + std::string(8 - digits.size(), '0') + digits;
}

// The serial number lives behind a handle: open the device's net for a moment to ask.
std::string serialNumber(int32_t net, std::vector<std::string>& failures) {
  try {
    Channel channel;
    channel.open(net, OpenSettings{});
    uint32_t serial = 0;
    check(channel->CanGetHwSerialNumber(&serial),
          "reading the serial number on " + channel.label());
    return std::to_string(serial);
  } catch (const ToolError& failure) {
    failures.emplace_back(failure.what());
    return "-";
  }
}

int run(const ParsedArgs& /*args*/) {
  Channel channel;
  CDeviceList devices;
  check(channel->CanGetDeviceList(devices), "listing the connected devices");

  std::vector<std::vector<std::string>> rows{
      {"NET", "NUMBER", "LOG NAME", "NAME", "SERIAL", "STATUS", "FEATURES"}};
  std::vector<std::string> failures;
  for (uint32_t i = 0; i < devices.get_Count(); ++i) {
    const auto device = devices.get_GetDevice(static_cast<uint16_t>(i));
    const auto net = static_cast<int32_t>(device->get_NetNumber());
    rows.push_back({netLabel(net), std::to_string(net), defaultLogName(net), device->get_Name(),
                    serialNumber(net, failures), hex32(device->get_Status()),
                    hex32(device->get_Features())});
  }
  std::fputs(formatTable(rows).c_str(), stdout);
  std::printf("%u device%s\n", devices.get_Count(), devices.get_Count() == 1 ? "" : "s");
  for (const auto& failure : failures) {
    std::fprintf(stderr, "velcan list: %s\n", failure.c_str());
  }
  return failures.empty() ? 0 : 1;
}

}  // namespace

const Command& listCommand() {
  static const Command command{
      "list",
      "[options]",
      "list the connected devices",
      "Lists the devices the driver reports: the net of each, its number and log name (the\n"
      "channel of logs, which every command takes as the net), the device's name, serial\n"
      "number, status and feature words. The serial number is read through a channel\n"
      "opened on the device's net for the purpose.",
      {},
      0,
      0,
      run,
  };
  return command;
}

}  // namespace velcan
