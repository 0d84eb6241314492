// The round trip of one frame through the simulator between two processes, against the round
// trip of one byte through a pair of pipes between the same two processes, timed with a plain
// loop: it builds where Google Benchmark is missing (the Windows build, run under wine).
//   velbench_round_trip [round trips per block]
// Prints both medians and their ratio; the goal is a frame within 3x of the byte.

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_frames.h"
#include "peer_process.h"
#include "peer_protocol.h"
#include "peer_server.h"
#include "sim_channels.h"

namespace {

using VelBench::CCanChannel;
using VelBench::CCMSG;
using namespace VelBench::Peer;
using Vel::TestSupport::PeerProcess;
namespace Types = VelBench::Types;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultRoundTrips = 500;
// The two cases take turns in blocks, so that a change in the machine's load during the run
// weighs on both sides of the ratio alike.
constexpr int kBlocks = 5;
// Round trips before each block that are not counted: the first ones after a switch of case
// pay for the other case's caches and the peer's change of mode.
constexpr int kWarmUp = 50;
constexpr int kAnswerTimeoutMs = 10'000;

using Samples = std::vector<double>;

// This same program run again, so that the peer loads the library and the driver afresh.
std::string ownPath() {
#ifdef _WIN32
  std::string path(MAX_PATH, '\0');
  const DWORD length = GetModuleFileNameA(nullptr, path.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    throw std::runtime_error("GetModuleFileName failed");
  }
  path.resize(length);
  return path;
#else
  return "/proc/self/exe";
#endif
}

void expectAnswer(PeerProcess& peer, char expected) {
  char got = 0;
  if (!peer.read(got, kAnswerTimeoutMs) || got != expected) {
    throw std::runtime_error("the peer process answered out of turn or is gone");
  }
}

double microsecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void pipeBlock(PeerProcess& peer, int roundTrips, Samples& samples) {
  for (int i = -kWarmUp; i < roundTrips; ++i) {
    const Clock::time_point start = Clock::now();
    if (!peer.write(kPing)) throw std::runtime_error("the pipe to the peer process broke");
    expectAnswer(peer, kPing);
    if (i >= 0) samples.push_back(microsecondsSince(start));
  }
}

void frameBlock(PeerProcess& peer, CCanChannel& channel, int roundTrips, Samples& samples) {
  if (!peer.write(kEcho)) throw std::runtime_error("the pipe to the peer process broke");
  expectAnswer(peer, kEcho);
  channel.CanClearBuffer();
  const CCMSG frame = VelBench::makeFrames(1)[0];
  CCMSG reply;
  for (int i = -kWarmUp; i < roundTrips; ++i) {
    const Clock::time_point start = Clock::now();
    int32_t status = channel.CanSend(frame);
    if (status == Types::CAN_SUCCESS) status = channel.CanRead(reply);
    if (i >= 0) samples.push_back(microsecondsSince(start));
    if (status != Types::CAN_SUCCESS || reply.get_Id() != frame.get_Id()) {
      throw std::runtime_error("frame round trip failed with status " + std::to_string(status));
    }
  }
  CCMSG control;
  control.set_Id(kControlId);
  if (channel.CanSend(control) != Types::CAN_SUCCESS) {
    throw std::runtime_error("the control frame was not sent");
  }
  expectAnswer(peer, kModeDone);
}

double median(Samples& samples) {
  const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), middle, samples.end());
  return *middle;
}

int parseRoundTrips(int argc, char** argv) {
  if (argc < 2) return kDefaultRoundTrips;
  char* end = nullptr;
  const long value = std::strtol(argv[1], &end, 10);
  if (argc > 2 || *end != '\0' || value < 1 || value > 1'000'000) {
    throw std::invalid_argument("usage: velbench_round_trip [round trips per block, 1..1000000]");
  }
  return static_cast<int>(value);
}

int measure(int roundTrips) {
  const std::unique_ptr<CCanChannel> channel = VelBench::openChannel(kNet, "velbench-round-trip");
  PeerProcess peer(ownPath(), {kPeerFlag});
  expectAnswer(peer, kReady);
  Samples pipe;
  Samples frames;
  for (int block = 0; block < kBlocks; ++block) {
    pipeBlock(peer, roundTrips, pipe);
    frameBlock(peer, *channel, roundTrips, frames);
  }
  const double pipeMedian = median(pipe);
  const double frameMedian = median(frames);
  std::printf("pipe round trip:  median %.2f us over %zu\n", pipeMedian, pipe.size());
  std::printf("frame round trip: median %.2f us over %zu\n", frameMedian, frames.size());
  std::printf("ratio: %.2f (goal: at most 3)\n", frameMedian / pipeMedian);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  VelBench::useUnpacedBus();
  if (argc == 2 && std::strcmp(argv[1], kPeerFlag) == 0) {
#ifdef _WIN32
    return runPeer(0, 1);
#else
    return runPeer(STDIN_FILENO, STDOUT_FILENO);
#endif
  }
  try {
    return measure(parseRoundTrips(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velbench_round_trip: %s\n", error.what());
    return 1;
  }
}
