// The simulator across processes, against a peer process that this program starts: the round
// trip of one frame to a waiting CanRead in the peer and back, beside the round trip of one byte
// through a pipe between the same two processes; and the sustained rate of frames the peer
// drains, with credits keeping the sender within what the peer's receive ring holds.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bench_frames.h"
#include "latency_samples.h"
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

// Round trips per repetition: enough for a stable 99th percentile.
constexpr int64_t kRoundTrips = 20000;
// Frames in flight at most during the throughput case; below the simulator's ring capacity.
constexpr uint32_t kWindow = 512;

PeerProcess* peer = nullptr;
CCanChannel* channel = nullptr;

bool expectAnswer(benchmark::State& state, char expected) {
  char got = 0;
  if (!peer->read(got) || got != expected) {
    state.SkipWithError("the peer process answered out of turn or is gone");
    return false;
  }
  return true;
}

bool sendControlFrame() {
  CCMSG control;
  control.set_Id(kControlId);
  return channel->CanSend(control) == Types::CAN_SUCCESS;
}

void pipeRoundTrip(benchmark::State& state) {
  VelBench::LatencySamples samples(static_cast<std::size_t>(kRoundTrips));
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    char echoed = 0;
    if (!peer->write(kPing) || !peer->read(echoed)) {
      state.SkipWithError("the pipe to the peer process broke");
      break;
    }
    samples.add(Clock::now() - start);
  }
  samples.report(state);
}

void canRoundTrip(benchmark::State& state) {
  if (!peer->write(kEcho) || !expectAnswer(state, kEcho)) return;
  channel->CanClearBuffer();
  const CCMSG frame = VelBench::makeFrames(1)[0];
  CCMSG reply;
  VelBench::LatencySamples samples(static_cast<std::size_t>(kRoundTrips));
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const int32_t sent = channel->CanSend(frame);
    const int32_t read = sent == 0 ? channel->CanRead(reply) : sent;
    samples.add(Clock::now() - start);
    if (read != 0 || reply.get_Id() != frame.get_Id()) {
      state.SkipWithError(("round trip failed with status " + std::to_string(read)).c_str());
      break;
    }
  }
  if (!sendControlFrame() || !expectAnswer(state, kModeDone)) return;
  samples.report(state);
}

bool collectCredit(benchmark::State& state, uint32_t& credit) {
  uint32_t granted = 0;
  if (!peer->readExactly(&granted, sizeof granted) || granted == kEndOfCredits) {
    state.SkipWithError("the peer process stopped granting credits");
    return false;
  }
  credit += granted;
  return true;
}

void sustainedThroughput(benchmark::State& state) {
  const auto batch = static_cast<uint32_t>(state.range(0));
  if (!peer->write(kSink) || !expectAnswer(state, kSink)) return;
  std::vector<CCMSG> frames = VelBench::makeFrames(batch);
  uint32_t credit = kWindow;
  uint64_t sent = 0;
  for (auto _ : state) {
    while (credit < batch) {
      if (!collectCredit(state, credit)) return;
    }
    for (uint32_t i = 0; i < batch; ++i) {
      frames[i].set_Id(sequenceId(sent + i));
    }
    uint32_t count = batch;
    if (channel->CanSend(frames, count) != 0 || count != batch) {
      state.SkipWithError("CanSend did not take the batch");
      break;
    }
    credit -= batch;
    sent += batch;
  }
  if (!sendControlFrame()) return;
  for (;;) {
    uint32_t granted = 0;
    if (!peer->readExactly(&granted, sizeof granted)) return;
    if (granted == kEndOfCredits) break;
  }
  SinkTotals totals{};
  if (!peer->readExactly(&totals, sizeof totals)) return;
  if (totals.frames != sent || totals.lost != 0 || totals.outOfOrder != 0) {
    state.SkipWithError(("the peer read " + std::to_string(totals.frames) + " of " +
                         std::to_string(sent) + " frames, " + std::to_string(totals.lost) +
                         " lost, " + std::to_string(totals.outOfOrder) + " out of order")
                            .c_str());
    return;
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
}

// The same with 64-byte FD frames with BRS, both channels in FD mode; the control frame is a
// classic one, which an FD channel sends and reads as ever.
void sustainedFdThroughput(benchmark::State& state) {
  const auto batch = static_cast<uint32_t>(state.range(0));
  if (channel->CanSetFdMode(true, 0) != 0) {
    state.SkipWithError("FD mode refused");
    return;
  }
  if (!peer->write(kSinkFd) || !expectAnswer(state, kSinkFd)) return;
  std::vector<VelBench::CCMSGFD> frames = VelBench::makeFdFrames(batch);
  uint32_t credit = kWindow;
  uint64_t sent = 0;
  for (auto _ : state) {
    while (credit < batch) {
      if (!collectCredit(state, credit)) return;
    }
    for (uint32_t i = 0; i < batch; ++i) {
      frames[i].set_Id(sequenceId(sent + i));
    }
    uint32_t count = batch;
    if (channel->CanSendFd(frames, &count) != 0 || count != batch) {
      state.SkipWithError("CanSendFd did not take the batch");
      break;
    }
    credit -= batch;
    sent += batch;
  }
  if (!sendControlFrame()) return;
  for (;;) {
    uint32_t granted = 0;
    if (!peer->readExactly(&granted, sizeof granted)) return;
    if (granted == kEndOfCredits) break;
  }
  SinkTotals totals{};
  if (!peer->readExactly(&totals, sizeof totals)) return;
  channel->CanSetFdMode(false, 0);
  if (totals.frames != sent || totals.lost != 0 || totals.outOfOrder != 0) {
    state.SkipWithError("the peer did not read every FD frame in order");
    return;
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
  state.SetBytesProcessed(static_cast<int64_t>(sent * VelBench::kFdFrameBytes));
}

// This same program run again, so that the peer loads the library and the driver afresh instead
// of inheriting this process's state of them.
std::unique_ptr<PeerProcess> startPeer() {
  auto started =
      std::make_unique<PeerProcess>("/proc/self/exe", std::vector<std::string>{kPeerFlag});
  char answer = 0;
  if (!started->read(answer) || answer != kReady) {
    throw std::runtime_error("the peer process could not open its channel");
  }
  return started;
}

// Names: crossprocess/pipe_round_trip, crossprocess/can_round_trip,
// crossprocess/throughput/<frames per CanSend>, crossprocess/fd_throughput/<frames per call>.
void registerBenchmarks() {
  benchmark::RegisterBenchmark("crossprocess/pipe_round_trip", pipeRoundTrip)
      ->Iterations(kRoundTrips);
  benchmark::RegisterBenchmark("crossprocess/can_round_trip", canRoundTrip)
      ->Iterations(kRoundTrips);
  benchmark::RegisterBenchmark("crossprocess/throughput", sustainedThroughput)
      ->Arg(1)
      ->Arg(64)
      ->MinTime(1.0);
  benchmark::RegisterBenchmark("crossprocess/fd_throughput", sustainedFdThroughput)
      ->Arg(1)
      ->Arg(64)
      ->MinTime(1.0);
}

}  // namespace

int main(int argc, char** argv) {
  VelBench::useUnpacedBus();
  if (argc == 2 && std::strcmp(argv[1], kPeerFlag) == 0) {
    return runPeer(STDIN_FILENO, STDOUT_FILENO);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  std::unique_ptr<CCanChannel> ownChannel;
  std::unique_ptr<PeerProcess> ownPeer;
  try {
    ownChannel = VelBench::openChannel(kNet, "velbench-cross-process");
    ownPeer = startPeer();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velbench_cross_process: %s\n", error.what());
    return 1;
  }
  channel = ownChannel.get();
  peer = ownPeer.get();
  registerBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
