#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "command.h"
#include "core/errors.h"
#include "core/frame_generator.h"
#include "core/net_names.h"
#include "core/numbers.h"
#include "stop_request.h"
#include "terminal.h"

namespace velcan {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::milliseconds(250);
constexpr uint64_t kMaxBatch = 4096;

struct Tally {
  uint64_t sent = 0;
  uint64_t errors = 0;

  std::string describe(double seconds) const {
    std::array<char, 128> text{};
    std::snprintf(text.data(), text.size(), "%llu frames, %llu errors, %.1f frames/s",
                  static_cast<unsigned long long>(sent), static_cast<unsigned long long>(errors),
                  seconds > 0 ? static_cast<double>(sent) / seconds : 0.0);
    return text.data();
  }
};

GeneratorSettings parseGenerator(const ParsedArgs& args) {
  GeneratorSettings settings;
  settings.extended = args.has("extended");
  settings.remote = args.has("remote");
  if (auto id = args.value("id")) {
    setIdPattern(settings, *id);
  }
  if (auto data = args.value("data")) {
    setDataPattern(settings, *data);
  }
  if (auto length = args.value("len")) {
    if (settings.dataPattern == Pattern::Fixed) {
      throw ArgumentError("--len does not go with fixed --data, which has its own length");
    }
    setLengthPattern(settings, *length);
  }
  if (auto seed = args.value("seed")) {
    settings.seed = static_cast<uint32_t>(parseUnsigned(*seed, UINT32_MAX, "seed"));
  }
  return settings;
}

int run(const ParsedArgs& args) {
  const int32_t net = parseNet(args.positional()[0]);
  FrameGenerator generator(parseGenerator(args));
  const uint64_t count = parseUnsigned(args.value("count").value_or("0"), UINT64_MAX, "count");
  const uint64_t batch = parseUnsigned(args.value("batch").value_or("1"), kMaxBatch, "batch size");
  const uint64_t rate = parseUnsigned(args.value("rate").value_or("100"), 10000000, "rate");
  if (batch == 0) {
    throw ArgumentError("the batch size must be at least 1");
  }
  const TransmitPath path = parseTransmitPath(args);
  const bool keepGoing = args.has("keep-going");
  const OpenSettings settings = parseOpenSettings(args);

  Channel channel;
  channel.open(net, settings);
  installStopHandlers();

  const bool progress = stdoutIsTerminal();
  const auto start = Clock::now();
  auto nextBatch = start;
  auto nextProgress = start + kProgressInterval;
  auto seconds = [&start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  Tally tally;
  uint64_t attempted = 0;
  std::vector<CCMSG> messages;
  std::optional<OperationFailure> firstFailure;
  while ((count == 0 || attempted < count) && !stopRequested()) {
    const uint64_t size = count == 0 ? batch : std::min(batch, count - attempted);
    messages.clear();
    for (uint64_t i = 0; i < size; ++i) {
      messages.push_back(toMessage(generator.next()));
    }
    const TransmitResult result = transmit(*channel, path, messages);
    const uint64_t first = attempted + 1;
    attempted += size;
    // What the driver says it took went out, also from a failed call; the rest did not.
    tally.sent += result.taken;
    tally.errors += size - result.taken;
    if (result.status != 0 || result.taken < size) {
      if (!firstFailure) {
        std::string doing = std::string(transmitVerb(path)) + " frame" + (size == 1 ? " " : "s ") +
                            std::to_string(first) +
                            (size == 1 ? "" : " to " + std::to_string(attempted)) + " on " +
                            channel.label();
        if (result.status == 0) {
          doing += ": the driver took only " + std::to_string(result.taken);
        }
        firstFailure.emplace(doing, result.status);
        std::fprintf(stderr, "%svelcan gen: %s\n", progress ? "\n" : "", firstFailure->what());
      }
      if (!keepGoing) {
        break;
      }
    }
    if (progress && Clock::now() >= nextProgress) {
      std::printf("\r%s ", tally.describe(seconds()).c_str());
      std::fflush(stdout);
      nextProgress += kProgressInterval;
    }
    if (rate != 0) {
      nextBatch += std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(static_cast<double>(size) / static_cast<double>(rate)));
      std::this_thread::sleep_until(nextBatch);
    }
  }
  std::printf("%svelcan gen: %s in %.3f s\n", progress ? "\r" : "",
              tally.describe(seconds()).c_str(), seconds());
  return firstFailure ? 1 : 0;
}

std::vector<OptionSpec> options() {
  return joinOptions(
      {
          {"id", 'I', "MODE", "identifiers: i (counting up), r (random, default) or a fixed ID"},
          {"extended", 'e', "", "counting and random identifiers are extended (29-bit)"},
          {"len", 'L', "N", "data length 0 to 8 (default 8), or r for random"},
          {"data", 'D', "MODE", "data: i (a counter), r (random, default) or fixed hex bytes"},
          {"remote", 'R', "", "send remote frames"},
          {"rate", 'r', "FPS", "frames per second, 0 for as fast as possible (default 100)"},
          {"count", 'n', "N", "frames to send, 0 for until interrupted (default 0)"},
          {"batch", 'b', "N", "frames per driver call (default 1)"},
          {"seed", '\0', "N", "seed of the random identifiers and data (default 1)"},
          {"keep-going", 'k', "", "count failed sends as errors and go on"},
      },
      {transmitPathOptions(), openOptions()});
}

}  // namespace

const Command& genCommand() {
  static const Command command{
      "gen",
      "[options] NET",
      "generate traffic",
      "Sends generated frames at a steady rate, like cangen. On a terminal a progress line shows\n"
      "frames, errors and frames per second; at the end a summary line does. The first failed\n"
      "send ends the run unless --keep-going is given.",
      options(),
      1,
      1,
      run,
  };
  return command;
}

}  // namespace velcan
