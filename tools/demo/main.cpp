// vel-demo: two channels on one net exchange CAN messages, then a K-Line stream, and show what
// arrived, the counters and the bus load. It runs on the simulator out of the box, and on any
// other VELDRV32.dll found first on the library search path.

#include <vel/VelAPI_Interface.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/frame_notation.h"
#include "core/measurements.h"
#include "core/net_names.h"
#include "core/numbers.h"
#include "demo_channel.h"

namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using velcan::check;
using velcan::DemoChannel;
using velcan::Frame;

constexpr eNetNumbers kCanNet = VIRTUAL_DEVICE_1_CH1;
// K-Line runs on a K-Line unit at a K-Line rate; the library also reports that net's counters.
constexpr eNetNumbers kKLineNet = KLINE_UNIT_CH1;

// The simulator measures the load from a channel's opening (or previous reading) to the reading;
// a window of a tenth of a second shows the few frames of the demo in proportion.
constexpr auto kLoadWindow = std::chrono::milliseconds(100);

void showMeasurements(DemoChannel& channel, std::chrono::steady_clock::time_point opened) {
  std::this_thread::sleep_until(opened + kLoadWindow);
  CCounterData counters = velcan::sentinelCounters();
  check(channel->CanGetCounterExtended(counters), "reading the counters of " + channel.name());
  CBusload load;
  check(channel->CanGetBusloadExtended(load), "reading the bus load of " + channel.name());
  std::printf("%s%s\n",
              velcan::countersReported(counters)
                  ? velcan::formatCounters(counters).c_str()
                  : ("counters  none: the library reports no counters for " + channel.name() + "\n")
                        .c_str(),
              velcan::formatBusload("bus load", load).c_str());
}

void exchangeFrames(DemoChannel& a, DemoChannel& b) {
  std::printf("CAN on %s: A echoes its own frames, B does not\n",
              velcan::netLabel(kCanNet).c_str());
  a.open(kCanNet, KBITS500, ECHO_ON);
  const auto opened = std::chrono::steady_clock::now();
  b.open(kCanNet, KBITS500, ECHO_OFF);
  check(a->CanResetCounter(), "resetting the counters of " + a.name());

  const std::vector<Frame> request{velcan::parseFrame("123#11.22.33"),
                                   velcan::parseFrame("1ABCDEF0#DEADBEEF"),
                                   velcan::parseFrame("7FF#R2")};
  a.send(request);
  b.receive(request.size());

  const std::vector<Frame> reply{velcan::parseFrame("321#CAFE")};
  b.confirmedSend(reply);
  // A sees its own frames first, then B's reply: the bus keeps the order of sending.
  a.receive(request.size() + reply.size());
  showMeasurements(a, opened);
}

void exchangeKLine(DemoChannel& a, DemoChannel& b) {
  std::printf("K-Line on %s at KLINE10400\n", velcan::netLabel(kKLineNet).c_str());
  a.open(kKLineNet, KLINE10400, ECHO_OFF);
  const auto opened = std::chrono::steady_clock::now();
  b.open(kKLineNet, KLINE10400, ECHO_OFF);
  check(a->CanResetCounter(), "resetting the counters of " + a.name());

  const std::string_view text = "Hello from A over K-Line!";
  const std::vector<uint8_t> stream(text.begin(), text.end());
  check(a->CanSendKLine(stream, static_cast<uint32_t>(stream.size())),
        "sending a K-Line stream on " + a.name());
  std::printf("  A sent      %zu bytes in %zu frames\n", stream.size(), (stream.size() + 7) / 8);

  // Room for the wanted length and the rest of the last frame, which is taken whole.
  std::vector<uint8_t> received(stream.size() + 7);
  auto length = static_cast<uint32_t>(stream.size());
  check(b->CanReadKLine(received, &length), "reading a K-Line stream on " + b.name());
  received.resize(length);
  std::printf("  B received  %u bytes: \"%s\"\n              %s\n", length,
              std::string(received.begin(), received.end()).c_str(),
              velcan::formatHexBytes(received, ' ').c_str());
  if (received != stream) {
    throw velcan::ToolError("the K-Line stream arrived changed");
  }
  showMeasurements(a, opened);
}

}  // namespace

int main() {
  try {
    DemoChannel a("A");
    DemoChannel b("B");
    exchangeFrames(a, b);
    exchangeKLine(a, b);
    std::printf("done\n");
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vel-demo: %s\n", error.what());
    return 1;
  }
}
