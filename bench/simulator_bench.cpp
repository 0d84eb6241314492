// The simulator in one process: one sender and 1, 4 or 16 listeners on one net. Each round the
// sender puts a batch on the bus and every listener reads it back, so the rate counts frames
// that reached all listeners. The sender's own time per frame is timed apart: a broadcast ring
// should make it independent of how many listen.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench_frames.h"
#include "sim_channels.h"

namespace {

using VelBench::CCanChannel;
using VelBench::CCMSG;
namespace Types = VelBench::Types;
using Clock = std::chrono::steady_clock;

constexpr Types::eNetNumbers kNet = Types::VIRTUAL_DEVICE_1_CH1;

struct Bus {
  std::unique_ptr<CCanChannel> sender;
  std::vector<std::unique_ptr<CCanChannel>> listeners;
};

// Nothing is timed until the bus is up; a refusal ends the case with the driver's words.
bool openBus(benchmark::State& state, std::size_t listeners, Bus& bus) {
  try {
    bus.sender = VelBench::openChannel(kNet, "velbench-sender");
    bus.listeners = VelBench::openChannels(kNet, listeners, "velbench-listener");
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return false;
  }
  return true;
}

// The sender's own time, taken on every 17th round only: two clock readings cost as much as a
// good part of a single-frame round, and the rate of the case must not pay for them. 17 shares
// no factor with the ring's 2048 frames, so work that a sender does once a ring is sampled in
// its share, neither always nor never.
class SendTimer {
 public:
  static constexpr int64_t kEvery = 17;

  // Starts timing this round if it is one of the sampled ones.
  void start() {
    timing_ = round_++ % kEvery == 0;
    if (timing_) start_ = Clock::now();
  }
  void stop(int64_t frames) {
    if (!timing_) return;
    total_ += Clock::now() - start_;
    frames_ += frames;
  }
  double nanosecondsPerFrame() const {
    return frames_ > 0 ? static_cast<double>(std::chrono::nanoseconds(total_).count()) /
                             static_cast<double>(frames_)
                       : 0.0;
  }

 private:
  int64_t round_ = 0;
  bool timing_ = false;
  Clock::time_point start_{};
  Clock::duration total_{};
  int64_t frames_ = 0;
};

// What every case reports: frames sent per second, frames delivered per second (sent times
// listeners) and the sender's own nanoseconds per frame.
void report(benchmark::State& state, int64_t framesPerRound, std::size_t listeners,
            const SendTimer& sendTimer) {
  const int64_t frames = state.iterations() * framesPerRound;
  state.SetItemsProcessed(frames);
  state.counters["deliveries_per_second"] = benchmark::Counter(
      static_cast<double>(frames) * static_cast<double>(listeners), benchmark::Counter::kIsRate);
  state.counters["send_ns_per_frame"] = sendTimer.nanosecondsPerFrame();
  state.counters["listeners"] = static_cast<double>(listeners);
}

// The first failure, or a frame that is not the one sent, ends the case: a fast wrong answer
// must not pass for a result.
bool succeeded(benchmark::State& state, int32_t status) {
  if (status != 0) {
    state.SkipWithError(("driver status " + std::to_string(status)).c_str());
    return false;
  }
  return true;
}

bool arrived(benchmark::State& state, int32_t status, const CCMSG& got, const CCMSG& sent) {
  if (!succeeded(state, status)) return false;
  if (got.get_Id() != sent.get_Id() || got.get_MsgLost() != 0) {
    state.SkipWithError("a listener received another frame than was sent, or lost frames");
    return false;
  }
  return true;
}

void singleFrames(benchmark::State& state) {
  const auto listeners = static_cast<std::size_t>(state.range(0));
  Bus bus;
  if (!openBus(state, listeners, bus)) return;
  const std::vector<CCMSG> frames = VelBench::makeFrames(1);
  CCMSG received;
  SendTimer sendTimer;
  for (auto _ : state) {
    sendTimer.start();
    const int32_t sent = bus.sender->CanSend(frames[0]);
    sendTimer.stop(1);
    if (!succeeded(state, sent)) break;
    for (const auto& listener : bus.listeners) {
      if (!arrived(state, listener->CanRead(received), received, frames[0])) return;
    }
  }
  report(state, 1, listeners, sendTimer);
}

// Reads one batch, in as many calls as the driver needs to deliver it.
int32_t readBatch(CCanChannel& listener, std::span<CCMSG> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    uint32_t count = static_cast<uint32_t>(into.size() - got);
    const int32_t status = listener.CanRead(into.subspan(got), count);
    if (status != 0) return status;
    got += count;
  }
  return 0;
}

void batchedFrames(benchmark::State& state) {
  const auto batch = static_cast<std::size_t>(state.range(0));
  const auto listeners = static_cast<std::size_t>(state.range(1));
  Bus bus;
  if (!openBus(state, listeners, bus)) return;
  const std::vector<CCMSG> frames = VelBench::makeFrames(batch);
  std::vector<CCMSG> received(batch);
  SendTimer sendTimer;
  for (auto _ : state) {
    uint32_t count = static_cast<uint32_t>(batch);
    sendTimer.start();
    const int32_t sent = bus.sender->CanSend(frames, count);
    sendTimer.stop(static_cast<int64_t>(batch));
    // A transmit that takes fewer frames than offered would make the listeners wait forever.
    if (!succeeded(state, count == batch ? sent : Types::CAN_TX_ERROR)) break;
    for (const auto& listener : bus.listeners) {
      const int32_t status = readBatch(*listener, received);
      if (!arrived(state, status, received.back(), frames.back())) return;
    }
  }
  report(state, static_cast<int64_t>(batch), listeners, sendTimer);
}

// 64-byte FD frames with BRS, every channel in FD mode, one listener: frames and bytes per
// second beside the classic cases.
void fdFrames(benchmark::State& state) {
  const auto batch = static_cast<std::size_t>(state.range(0));
  Bus bus;
  if (!openBus(state, 1, bus)) return;
  if (bus.sender->CanSetFdMode(true, 0) != 0 || bus.listeners[0]->CanSetFdMode(true, 0) != 0) {
    state.SkipWithError("FD mode refused");
    return;
  }
  const std::vector<VelBench::CCMSGFD> frames = VelBench::makeFdFrames(batch);
  std::vector<VelBench::CCMSGFD> received(batch);
  SendTimer sendTimer;
  for (auto _ : state) {
    uint32_t count = static_cast<uint32_t>(batch);
    sendTimer.start();
    const int32_t sent = bus.sender->CanSendFd(frames, &count);
    sendTimer.stop(static_cast<int64_t>(batch));
    if (!succeeded(state, count == batch ? sent : Types::CAN_TX_ERROR)) break;
    for (std::size_t got = 0; got < batch;) {
      uint32_t more = static_cast<uint32_t>(batch - got);
      const int32_t status = bus.listeners[0]->CanReadFd(std::span(received).subspan(got), &more);
      if (!succeeded(state, status)) return;
      got += more;
    }
    if (received.back().get_Id() != frames.back().get_Id() ||
        received.back().get_Data(63) != frames.back().get_Data(63) ||
        received.back().get_MsgLost() != 0) {
      state.SkipWithError("the listener received another FD frame than was sent, or lost some");
      return;
    }
  }
  report(state, static_cast<int64_t>(batch), 1, sendTimer);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch) *
                          VelBench::kFdFrameBytes);
}

// Names: simulator/single/<listeners>, simulator/batch/<frames>/<listeners> and
// simulator/fd_batch/<frames>.
void registerBenchmarks() {
  for (const int64_t listeners : {1, 4, 16}) {
    benchmark::RegisterBenchmark("simulator/single", singleFrames)->Arg(listeners);
  }
  for (const int64_t batch : {1, 8, 64, 256}) {
    for (const int64_t listeners : {1, 4, 16}) {
      benchmark::RegisterBenchmark("simulator/batch", batchedFrames)->Args({batch, listeners});
    }
  }
  for (const int64_t batch : {1, 64}) {
    benchmark::RegisterBenchmark("simulator/fd_batch", fdFrames)->Arg(batch);
  }
}

}  // namespace

int main(int argc, char** argv) {
  VelBench::useUnpacedBus();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  registerBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
