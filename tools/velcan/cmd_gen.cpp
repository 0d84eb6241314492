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
#include "core/frame_lines.h"
#include "core/net_names.h"
#include "core/numbers.h"
#include "core/text.h"
#include "stop_request.h"
#include "terminal.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::milliseconds(250);
constexpr uint64_t kMaxBatch = 4096;

struct Tally {
  uint64_t sent = 0;
  uint64_t errors = 0;

  std::string describe(double seconds) const {
    std::array<char, 128> text{};
    std::snprintf(text.data(), text.size(), ", %.1f frames/s",
                  seconds > 0 ? static_cast<double>(sent) / seconds : 0.0);
    return countOf(sent, "frame", "frames") + ", " + countOf(errors, "error", "errors") +
           text.data();
  }
};

GeneratorSettings parseGenerator(const ParsedArgs& args) {
  GeneratorSettings settings;
  settings.remote = args.has("remote");
  settings.mix = args.has("mix");
  // Before the length and data, which an FD frame may have more of.
  settings.brs = args.has("brs");
  settings.fd = args.has("fd") || settings.brs;  // cangen's -b makes FD frames too
  if (auto id = args.value("id")) {
    setIdPattern(settings, *id);
  }
  // As cangen's -e: extended frames, also with a fixed identifier written in three digits.
  settings.extended = settings.extended || args.has("extended");
  if (auto data = args.value("data")) {
    setDataPattern(settings, *data);
  }
  if (auto length = args.value("len")) {
    setLengthPattern(settings, *length);
  }
  if (auto seed = args.value("seed")) {
    settings.seed = static_cast<uint32_t>(parseUnsigned(*seed, UINT32_MAX, "seed"));
  }
  checkGenerator(settings);
  return settings;
}

// The time between frames: from --gap in milliseconds (cangen's -g, fractions allowed), or
// from --rate in frames per second (default 100); zero for as fast as the driver takes them.
Clock::duration parseInterval(const ParsedArgs& args) {
  // Kept as optionals so that a given --rate can be told from the default of 100, which must not
  // clash with --gap.
  const auto gap = args.value("gap");
  const auto rate = args.value("rate");
  if (gap && rate) {
    throw ArgumentError("--gap and --rate exclude each other");
  }
  if (gap) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::microseconds(parseMillisAsMicros(*gap, "gap")));
  }
  // The default 100 makes an interval of 10 ms and the limit of 10000000 one of 100 ns. Zero is
  // caught before the division and means no pause.
  const uint64_t perSecond = parseUnsigned(rate.value_or("100"), 10000000, "rate");
  return perSecond == 0 ? Clock::duration::zero()
                        : std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(1.0 / static_cast<double>(perSecond)));
}

int run(const ParsedArgs& args) {
  const int32_t net = parseNet(args.positional()[0]);
  const GeneratorSettings generatorSettings = parseGenerator(args);
  const bool fd = generatorSettings.fd;
  FrameGenerator generator(generatorSettings);
  const uint64_t count = parseUnsigned(args.value("count").value_or("0"), UINT64_MAX, "count");
  if (args.has("batch") && args.has("burst")) {
    throw ArgumentError("--batch and --burst exclude each other");
  }
  // A batch keeps the rate over its frames; a burst, as cangen's -c, goes out at once and the
  // gap comes after it.
  const bool burst = args.has("burst");
  const uint64_t batch =
      burst ? parseUnsigned(*args.value("burst"), kMaxBatch, "burst count")
            : parseUnsigned(args.value("batch").value_or("1"), kMaxBatch, "batch size");
  const Clock::duration interval = parseInterval(args);
  if (batch == 0) {
    throw ArgumentError(burst ? "the burst count must be at least 1"
                              : "the batch size must be at least 1");
  }
  const TransmitPath path = parseTransmitPath(args);
  if (fd && path == TransmitPath::Write) {
    throw ArgumentError("--write has no CAN FD form: send FD frames without it");
  }
  const bool keepGoing = args.has("keep-going");
  // cangen's -i goes on when the interface's queue is full: here, when the driver took fewer
  // frames than offered or waited its transmit time-out for room.
  const bool ignoreFull = args.has("ignore-full");
  OpenSettings settings = parseOpenSettings(args);
  if (fd) {
    settings.fd = FdUse::Required;
  }

  Channel channel;
  channel.open(net, settings);
  installStopHandlers();

  // Frames shown one a line (cangen's -v) and a progress line would overwrite each other.
  const bool verbose = args.has("verbose");
  const bool progress = stdoutIsTerminal() && !verbose;
  bool indentStandard = false;
  const auto start = Clock::now();
  auto nextBatch = start;
  auto nextProgress = start + kProgressInterval;
  auto seconds = [&start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  Tally tally;
  uint64_t attempted = 0;
  std::vector<CCMSG> messages;
  std::vector<CCMSGFD> fdMessages;
  std::optional<OperationFailure> firstFailure;
  while ((count == 0 || attempted < count) && !stopRequested()) {
    const uint64_t size = count == 0 ? batch : std::min(batch, count - attempted);
    messages.clear();
    fdMessages.clear();
    std::string shown;
    for (uint64_t i = 0; i < size; ++i) {
      const Frame frame = generator.next();
      if (fd) {
        fdMessages.push_back(toFdMessage(frame));
      } else {
        messages.push_back(toMessage(frame));
      }
      if (verbose) {
        indentStandard = indentStandard || frame.extended;
        shown +=
            formatConsoleLine("", channel.label(), channel.label().size(), frame, indentStandard) +
            "\n";
      }
    }
    const TransmitResult result =
        fd ? transmit(*channel, path, fdMessages) : transmit(*channel, path, messages);
    // What the driver took, as cangen -v shows each frame it wrote.
    if (verbose) {
      std::size_t end = 0;
      for (uint32_t line = 0; line < result.taken; ++line) {
        end = shown.find('\n', end) + 1;
      }
      std::fwrite(shown.data(), 1, end, stdout);
    }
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
      const bool full = result.status == CAN_TX_TIMEOUT || result.status == 0;
      if (!keepGoing && !(ignoreFull && full)) {
        break;
      }
    }
    if (progress && Clock::now() >= nextProgress) {
      std::printf("\r%s ", tally.describe(seconds()).c_str());
      std::fflush(stdout);
      nextProgress += kProgressInterval;
    }
    if (interval != Clock::duration::zero()) {
      nextBatch += burst ? interval : interval * static_cast<Clock::rep>(size);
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
          {"extended", 'e', "", "extended (29-bit) identifiers"},
          {"len", 'L', "N",
           "data length 0 to 8 (FD: 0 to 8, 12, 16, 20, 24, 32, 48, 64; default 8), i (counting "
           "up) or r (random)"},
          {"data", 'D', "MODE",
           "data: i (a counter), r (random, default) or fixed hex bytes (then zeros)"},
          {"remote", 'R', "", "send remote frames"},
          {"mix", 'm', "", "standard and extended, data and remote frames at random"},
          {"fd", 'f', "", "CAN FD frames (FD mode on), as cangen -f"},
          {"brs", 'b', "", "FD frames with the bit-rate switch (so --fd too), as cangen -b"},
          {"rate", 'r', "FPS", "frames per second, 0 for as fast as possible (default 100)"},
          {"gap", 'g', "MS", "milliseconds between frames (fractions allowed), in place of --rate"},
          {"verbose", 'v', "", "print each frame sent, as candump does"},
          {"count", 'n', "N", "frames to send, 0 for until interrupted (default 0)"},
          {"batch", '\0', "N", "frames per driver call (default 1); the rate holds over them"},
          {"burst", 'c', "N", "frames sent at once between the gaps, as cangen's -c"},
          {"seed", '\0', "N", "seed of the random identifiers and data (default 1)"},
          {"keep-going", 'k', "", "count failed sends as errors and go on"},
          {"ignore-full", 'i', "",
           "go on past a full queue (CAN_TX_TIMEOUT, a short send), as cangen's -i"},
          {"no-loopback", 'x', "",
           "as cangen's -x: the channel does not get its own frames (always so here)"},
      },
      {transmitPathOptions(false), openOptions()});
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
