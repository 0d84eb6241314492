#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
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

constexpr uint64_t kDefaultIntervalMs = 1000;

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
  text += formatBusload("bus load", load) + formatWire(load, status.get_Baud());
  CBusload filtered;
  check(channel->CanGetBusloadFiltered(filtered), "reading the filtered bus load" + on);
  text += formatBusload("filtered", filtered) + formatWire(filtered, status.get_Baud());
  text += formatLostFrames(channel.lostFrames());
  bool fdOn = false;
  uint32_t dataBitRate = 0;
  const int32_t fd = channel->CanGetFdMode(&fdOn, &dataBitRate);
  if (fd != CAN_NOT_SUPPORTED) {
    check(fd, "reading the data bit rate" + on);
  }
  text += formatFd(fd == CAN_SUCCESS ? std::optional<uint32_t>(dataBitRate) : std::nullopt);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// A driver may measure the load from one reading to the next: a reading when measuring starts
// makes the first report cover the interval, not the time since the net was opened.
void startMeasuring(Channel& channel) {
  const std::string on = " of " + channel.label();
  CBusload discarded;
  check(channel->CanGetBusloadExtended(discarded), "reading the bus load" + on);
  check(channel->CanGetBusloadFiltered(discarded), "reading the filtered bus load" + on);
}

bool sleepUnlessStopped(std::chrono::steady_clock::time_point end) {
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
  const uint64_t intervalMs = parseUnsigned(
      args.value("interval").value_or(std::to_string(kDefaultIntervalMs)), UINT32_MAX, "interval");
  if (intervalMs == 0) {
    throw ArgumentError("the interval must be at least 1 ms");
  }
  const uint64_t count = parseUnsigned(args.value("count").value_or("1"), UINT64_MAX, "count");

  Channel channel;
  channel.open(net, settings);
  applyChannelFilters(channel, filters);
  if (args.has("reset")) {
    check(channel->CanResetCounter(), "resetting the counters of " + channel.label());
  }
  check(channel->CanEnableBusloadFiltered(filteredMode),
        "enabling the filtered bus load of " + channel.label());
  installStopHandlers();
  startMeasuring(channel);
  // The ready line: traffic that starts after it falls into the first report.
  std::fprintf(stderr, "velcan stats: measuring on %s every %llu ms\n", channel.label().c_str(),
               static_cast<unsigned long long>(intervalMs));
  std::fflush(stderr);

  // Reports keep their pace however long one takes.
  auto next = std::chrono::steady_clock::now();
  for (uint64_t i = 0; count == 0 || i < count; ++i) {
    next += std::chrono::milliseconds(intervalMs);
    if (!sleepUnlessStopped(next)) {
      break;
    }
    std::string heading = channel.label();
    if (count != 1) {
      heading.insert(0, "(" + formatLogSeconds(wallClockMicros()) + ") ");
    }
    std::printf("%s\n", heading.c_str());
    report(channel);
  }
  return 0;
}

std::vector<OptionSpec> options() {
  return joinOptions(
      {
          {"interval", 'i', "MS", "measure for MS milliseconds a report (default 1000)"},
          {"count", 'n', "N", "make N reports, 0 for until interrupted (default 1)"},
          {"reset", '\0', "", "reset the counters first"},
          {"filtered", '\0', "MODE", "filtered bus load: off, hw or hw-sw (default)"},
      },
      {channelFilterOptions(), openOptions()});
}

}  // namespace

const Command& statsCommand() {
  static const Command command{
      "stats",
      "[options] NET",
      "show status, counters and bus load",
      "Shows the status of the channel, its frame and error counters, and the bus load, plain\n"
      "and filtered (through the channel's own filters, which the filter options set), measured\n"
      "over --interval; with --count, report after report. At a CAN rate the frames counted are\n"
      "also given as bits and time on the wire, without and with the most stuff bits. Last,\n"
      "the frames the channel lost since it opened, where the driver tells it: stats reads no\n"
      "frames, so that is what passed its filters beyond what the driver holds.",
      options(),
      1,
      1,
      run,
  };
  return command;
}

}  // namespace velcan
