#include <chrono>
#include <cstdio>
#include <thread>

#include "apply_filters.h"
#include "channel.h"
#include "command.h"
#include "core/errors.h"
#include "core/frame_time.h"
#include "core/measurements.h"
#include "core/net_names.h"
#include "core/numbers.h"
#include "stop_request.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
constexpr auto kSleepSlice = std::chrono::milliseconds(20);

void report(Channel& channel) {
  const std::string on = " of " + channel.label();
  std::string text;
  CStatusData status;
  check(channel->CanStatus(status), "reading the status" + on);
  text += formatStatus(status);

  CCounterData counters = sentinelCounters();
  check(channel->CanGetCounterExtended(counters), "reading the counters" + on);
  text += countersReported(counters) ? formatCounters(counters)
                                     : "counters  not reported for this net by the library\n";

  CBusload load;
  check(channel->CanGetBusloadExtended(load), "reading the bus load" + on);
  text += formatBusload("bus load", load);
  CBusload filtered;
  check(channel->CanGetBusloadFiltered(filtered), "reading the filtered bus load" + on);
  text += formatBusload("filtered", filtered);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

bool sleepUnlessStopped(std::chrono::milliseconds interval) {
  const auto end = std::chrono::steady_clock::now() + interval;
  while (std::chrono::steady_clock::now() < end) {
    if (stopRequested()) {
      return false;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        kSleepSlice, end - std::chrono::steady_clock::now()));
  }
  return !stopRequested();
}

int run(const ParsedArgs& args) {
  const int32_t net = parseNet(args.positional()[0]);
  const ChannelFilters filters = parseChannelFilters(args);
  const OpenSettings settings = parseOpenSettings(args);
  const eFilteredBusload filteredMode =
      parseFilteredBusload(args.value("filtered").value_or("hw-sw"));
  const auto interval = std::chrono::milliseconds(
      parseUnsigned(args.value("interval").value_or("0"), UINT32_MAX, "interval"));
  uint64_t count = parseUnsigned(args.value("count").value_or("0"), UINT64_MAX, "count");
  if (interval.count() == 0) {
    count = 1;
  }

  Channel channel;
  channel.open(net, settings);
  applyChannelFilters(channel, filters);
  if (args.has("reset")) {
    check(channel->CanResetCounter(), "resetting the counters of " + channel.label());
  }
  check(channel->CanEnableBusloadFiltered(filteredMode),
        "enabling the filtered bus load of " + channel.label());
  installStopHandlers();

  for (uint64_t i = 0; count == 0 || i < count; ++i) {
    if (i > 0 && !sleepUnlessStopped(interval)) {
      break;
    }
    std::string heading = channel.label();
    if (interval.count() > 0) {
      heading = "(" + formatLogSeconds(wallClockMicros()) + ") " + heading;
    }
    std::printf("%s\n", heading.c_str());
    report(channel);
  }
  return 0;
}

std::vector<OptionSpec> options() {
  std::vector<OptionSpec> all{
      {"interval", 'i', "MS", "report every MS milliseconds until interrupted or --count"},
      {"count", 'n', "N", "with --interval: report N times"},
      {"reset", '\0', "", "reset the counters first"},
      {"filtered", '\0', "MODE", "filtered bus load: off, hw or hw-sw (default)"},
  };
  for (const auto& option : channelFilterOptions()) {
    all.push_back(option);
  }
  for (const auto& option : openOptions()) {
    all.push_back(option);
  }
  return all;
}

}  // namespace

const Command& statsCommand() {
  static const Command command{
      "stats",
      "[options] NET",
      "show status, counters and bus load",
      "Shows the status of the channel, its frame and error counters, and the bus load, plain\n"
      "and filtered (through the channel's own filters, which the filter options set). Once, or\n"
      "every --interval. Counters that the library does not report for a net are said to be so.",
      options(),
      1,
      1,
      run,
  };
  return command;
}

}  // namespace velcan
