// What the library adds to a driver call: each case runs once through CCanChannel and once as a
// program without the library would do it, filling driver records from the same frames and
// calling the export through its own function pointer. The driver does nothing, so the
// difference is the library's alone. Run with the null driver first on the library search path.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <vel/VelAPI_Interface.h>

#include "bench_frames.h"
#include "direct_driver.h"

namespace {

using Vel::VelAPI_Interface::CCanChannel;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using VelBench::CCMSG;
using VelBench::PlainFrame;

// A hand-written program fills every field of the record from its own frame...
st_canmsg recordOf(const PlainFrame& frame) {
  st_canmsg record;
  record.id = frame.id;
  record.len = frame.len;
  record.msgLost = 0;
  record.extended = frame.extended;
  record.remote = frame.remote;
  std::memcpy(record.data, frame.data, sizeof record.data);
  record.tstamp = 0;
  return record;
}

void fillFrame(const st_canmsg& record, PlainFrame& frame) {
  frame.id = record.id;
  frame.len = record.len;
  frame.extended = record.extended;
  frame.remote = record.remote;
  std::memcpy(frame.data, record.data, sizeof frame.data);
}

// ...or, keeping the library's data class, from the message's accessors. The gap between the
// two hand-written forms is the share of the data class in the library's cost.
st_canmsg recordOf(const CCMSG& message) {
  st_canmsg record;
  record.id = message.get_Id();
  record.len = message.get_Len();
  record.msgLost = 0;
  record.extended = message.get_Extended();
  record.remote = message.get_Remote();
  for (uint16_t k = 0; k < 8; ++k) {
    record.data[k] = message.get_Data(k);
  }
  record.tstamp = 0;
  return record;
}

void fillFrame(const st_canmsg& record, CCMSG& message) {
  message.set_Id(record.id);
  message.set_Len(record.len);
  message.set_MsgLost(record.msgLost);
  message.set_Extended(record.extended);
  message.set_Remote(record.remote);
  for (uint16_t k = 0; k < 8; ++k) {
    message.set_Data(k, record.data[k]);
  }
}

struct Context {
  CCanChannel channel;
  VelBench::DirectDriver direct;
  std::vector<CCMSG> frames = VelBench::makeFrames(VelBench::kMaxBatch);
  std::vector<CCMSG> received = std::vector<CCMSG>(VelBench::kMaxBatch);
  std::vector<PlainFrame> plainFrames = VelBench::plainFramesOf(frames);
  std::vector<PlainFrame> plainReceived = std::vector<PlainFrame>(VelBench::kMaxBatch);
  // A hand-written program keeps its record buffer from call to call.
  std::vector<st_canmsg> records = std::vector<st_canmsg>(VelBench::kMaxBatch, st_canmsg{});
  // The null driver hands out no handle; both paths pass the one the channel holds.
  void* const handle = nullptr;

  template <typename Frame>
  std::vector<Frame>& sent() {
    if constexpr (std::is_same_v<Frame, PlainFrame>) {
      return plainFrames;
    } else {
      return frames;
    }
  }
  template <typename Frame>
  std::vector<Frame>& arrived() {
    if constexpr (std::is_same_v<Frame, PlainFrame>) {
      return plainReceived;
    } else {
      return received;
    }
  }
};

Context* context = nullptr;

void finish(benchmark::State& state, int32_t status, int64_t messagesPerCall) {
  if (status != 0) {
    state.SkipWithError(("driver status " + std::to_string(status)).c_str());
  }
  state.SetItemsProcessed(state.iterations() * messagesPerCall);
}

void librarySendSingle(benchmark::State& state) {
  const CCMSG& frame = context->frames[0];
  int32_t status = 0;
  for (auto _ : state) {
    status |= context->channel.CanSend(frame);
  }
  finish(state, status, 1);
}

template <typename Frame>
void directSendSingle(benchmark::State& state) {
  const Frame& frame = context->sent<Frame>()[0];
  int32_t status = 0;
  for (auto _ : state) {
    const st_canmsg record = recordOf(frame);
    int32_t count = 1;
    status |= context->direct.canSend(context->handle, &record, &count);
  }
  finish(state, status, 1);
}

void libraryReadSingle(benchmark::State& state) {
  CCMSG& message = context->received[0];
  int32_t status = 0;
  for (auto _ : state) {
    status |= context->channel.CanRead(message);
    benchmark::DoNotOptimize(message);
  }
  finish(state, status, 1);
}

template <typename Frame>
void directReadSingle(benchmark::State& state) {
  Frame& frame = context->arrived<Frame>()[0];
  st_canmsg& record = context->records[0];
  int32_t status = 0;
  for (auto _ : state) {
    int32_t count = 1;
    const int32_t result = context->direct.canRead(context->handle, &record, &count);
    if (result == 0) {
      fillFrame(record, frame);
    }
    status |= result;
    benchmark::DoNotOptimize(frame);
  }
  finish(state, status, 1);
}

void librarySendArray(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::span<const CCMSG> frames(context->frames.data(), n);
  int32_t status = 0;
  for (auto _ : state) {
    uint32_t count = static_cast<uint32_t>(n);
    status |= context->channel.CanSend(frames, count);
    benchmark::DoNotOptimize(count);
  }
  finish(state, status, state.range(0));
}

template <typename Frame>
void directSendArray(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Frame* frames = context->sent<Frame>().data();
  st_canmsg* records = context->records.data();
  int32_t status = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) {
      records[i] = recordOf(frames[i]);
    }
    int32_t count = static_cast<int32_t>(n);
    status |= context->direct.canSend(context->handle, records, &count);
    benchmark::DoNotOptimize(count);
  }
  finish(state, status, state.range(0));
}

void libraryReadArray(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::span<CCMSG> received(context->received.data(), n);
  int32_t status = 0;
  for (auto _ : state) {
    uint32_t count = static_cast<uint32_t>(n);
    status |= context->channel.CanRead(received, count);
    benchmark::DoNotOptimize(count);
    benchmark::ClobberMemory();
  }
  finish(state, status, state.range(0));
}

template <typename Frame>
void directReadArray(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Frame* frames = context->arrived<Frame>().data();
  st_canmsg* records = context->records.data();
  int32_t status = 0;
  for (auto _ : state) {
    int32_t count = static_cast<int32_t>(n);
    const int32_t result = context->direct.canRead(context->handle, records, &count);
    if (result == 0) {
      for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        fillFrame(records[i], frames[i]);
      }
    }
    status |= result;
    benchmark::DoNotOptimize(count);
    benchmark::ClobberMemory();
  }
  finish(state, status, state.range(0));
}

// Names: overhead/<operation>/<single|array>/<library|direct|direct_ccmsg>[/<messages>].
void registerBenchmarks() {
  using benchmark::RegisterBenchmark;
  RegisterBenchmark("overhead/CanSend/single/library", librarySendSingle);
  RegisterBenchmark("overhead/CanSend/single/direct", directSendSingle<PlainFrame>);
  RegisterBenchmark("overhead/CanSend/single/direct_ccmsg", directSendSingle<CCMSG>);
  RegisterBenchmark("overhead/CanRead/single/library", libraryReadSingle);
  RegisterBenchmark("overhead/CanRead/single/direct", directReadSingle<PlainFrame>);
  RegisterBenchmark("overhead/CanRead/single/direct_ccmsg", directReadSingle<CCMSG>);
  for (const int64_t n : {1, 16, 256, 4096}) {
    RegisterBenchmark("overhead/CanSend/array/library", librarySendArray)->Arg(n);
    RegisterBenchmark("overhead/CanSend/array/direct", directSendArray<PlainFrame>)->Arg(n);
    RegisterBenchmark("overhead/CanSend/array/direct_ccmsg", directSendArray<CCMSG>)->Arg(n);
    RegisterBenchmark("overhead/CanRead/array/library", libraryReadArray)->Arg(n);
    RegisterBenchmark("overhead/CanRead/array/direct", directReadArray<PlainFrame>)->Arg(n);
    RegisterBenchmark("overhead/CanRead/array/direct_ccmsg", directReadArray<CCMSG>)->Arg(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  std::unique_ptr<Context> owned;
  try {
    owned = std::make_unique<Context>();
  } catch (const char* error) {
    std::fprintf(stderr, "velbench_overhead: %s\n", error);
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velbench_overhead: %s\n", error.what());
    return 1;
  }
  if (!owned->direct.isNullDriver()) {
    std::fprintf(stderr,
                 "velbench_overhead: %s is not the null driver; put its folder first on "
                 "LD_LIBRARY_PATH\n",
                 owned->direct.path().c_str());
    return 1;
  }
  benchmark::AddCustomContext("driver", owned->direct.path());
  context = owned.get();
  registerBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  context = nullptr;
  return 0;
}
