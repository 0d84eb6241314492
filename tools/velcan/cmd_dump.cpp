#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "apply_filters.h"
#include "channel.h"
#include "command.h"
#include "core/arrival_clock.h"
#include "core/errors.h"
#include "core/frame_lines.h"
#include "core/frame_time.h"
#include "core/id_filter.h"
#include "core/log_names.h"
#include "core/numbers.h"
#include "core/text.h"
#include "driver_clock.h"
#include "stop_request.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using Clock = std::chrono::steady_clock;

// A reader waits this long for frames before it looks whether it should stop; CanBreakcanRead
// usually ends the wait sooner.
constexpr uint32_t kReadSliceMs = 100;
constexpr std::size_t kReadBatch = 64;
constexpr auto kWatchInterval = std::chrono::milliseconds(20);

// What goes to standard output: candump's console lines, log lines (-L), or nothing.
enum class StdoutLines { Console, Log, None };

struct Settings {
  std::vector<NetSpec> nets;
  std::map<int32_t, std::string> logNames;  // by net number
  ChannelFilters channelFilters;
  OpenSettings open;
  TimeMode timeMode = TimeMode::None;
  bool hostTime = false;
  std::optional<std::string> logPath;  // a file; standard output is StdoutLines::Log
  bool generatedLogName = false;       // -l: the path was made from the time
  StdoutLines stdoutLines = StdoutLines::Console;
  uint64_t count = 0;  // 0: no limit
  std::optional<uint32_t> timeoutMs;

  // Whether a frame's time is ever shown or written.
  bool stampsNeeded() const {
    return timeMode != TimeMode::None || logPath || stdoutLines == StdoutLines::Log;
  }
};

// Writes the text whole and flushes it: 0, or the errno of the write the stream refused. The
// caller stops at the first refusal, as every later line would be lost the same way.
int writeWhole(std::FILE* stream, const std::string& text) {
  if ((!text.empty() && std::fwrite(text.data(), 1, text.size(), stream) != text.size()) ||
      std::fflush(stream) != 0) {
    return errno;
  }
  return 0;
}

struct Target {
  NetSpec spec;  // with the filters for every net added
  std::string logName;
  Channel channel;
};

// What the readers share: output, counts, and the reason to stop. Everything under one lock,
// which also keeps the lines of several nets whole and in the order they were taken.
class Output {
 public:
  // arrival: where the driver's time stamps lie on the wall clock; without it, frames are
  // stamped with the host's time when their read returns.
  Output(const Settings& settings, std::FILE* log, std::size_t netWidth,
         std::optional<ArrivalClock> arrival)
      : m_settings(settings),
        m_log(log),
        m_netWidth(netWidth),
        m_arrival(arrival),
        m_lastFrame(Clock::now()) {}

  void deliver(const Target& target, std::span<const ReadFrame> messages) {
    std::string stdoutText;
    std::string logText;
    {
      std::lock_guard lock(m_mutex);
      if (m_stop) {
        return;  // a failed write or the count ended the dump while this read was under way
      }
      // Read under the lock, so that frames are placed in time in the order they are shown.
      const uint64_t wallNow = wallClockMicros();
      const uint64_t steadyNow = steadyClockMicros();
      for (const ReadFrame& message : messages) {
        if (limitReached()) {
          break;
        }
        const Frame& frame = message.frame;
        if (frame.lost > 0) {
          m_lost += frame.lost;
          std::fprintf(stderr, "velcan dump: %s\n",
                       formatLostNotice(target.channel.label(), frame.lost).c_str());
        }
        if (!target.spec.filters.passes(frame)) {
          continue;
        }
        const FrameTime time = place(message, wallNow, steadyNow);
        const std::string& logName = target.logName;
        switch (m_settings.stdoutLines) {
          case StdoutLines::Console:
            // candump lines the standard identifiers up with extended ones from the first
            // extended frame on.
            m_indentStandard = m_indentStandard || frame.extended;
            stdoutText +=
                formatConsoleLine(formatTimePrefix(m_settings.timeMode, time),
                                  target.channel.label(), m_netWidth, frame, m_indentStandard) +
                "\n";
            break;
          case StdoutLines::Log:
            stdoutText += formatLogLine(time.wallMicros, logName, frame) + "\n";
            break;
          case StdoutLines::None:
            break;
        }
        if (m_log != nullptr) {
          logText += formatLogLine(time.wallMicros, logName, frame) + "\n";
        }
        ++m_shown;
        m_lastFrame = Clock::now();
      }
      if (const int error = writeWhole(stdout, stdoutText); error != 0) {
        failLocked(writeFailure("writing to standard output", error));
      } else if (const int logError = m_log != nullptr ? writeWhole(m_log, logText) : 0;
                 logError != 0) {
        failLocked(writeFailure("writing the log " + *m_settings.logPath, logError));
      } else if (limitReached()) {
        m_stop = true;
      }
    }
    m_changed.notify_all();
  }

  void fail(std::exception_ptr failure) {
    {
      std::lock_guard lock(m_mutex);
      failLocked(std::move(failure));
    }
    m_changed.notify_all();
  }

  bool stopping() {
    std::lock_guard lock(m_mutex);
    return m_stop;
  }

  // Blocks until the count is reached, a reader failed, a stop was asked for, or no frame was
  // shown for the time-out. Returns true for the time-out.
  bool waitForEnd() {
    std::unique_lock lock(m_mutex);
    while (!m_stop && !stopRequested()) {
      if (m_settings.timeoutMs &&
          Clock::now() - m_lastFrame >= std::chrono::milliseconds(*m_settings.timeoutMs)) {
        m_stop = true;
        return true;
      }
      m_changed.wait_for(lock, kWatchInterval);
    }
    m_stop = true;
    return false;
  }

  uint64_t shown() {
    std::lock_guard lock(m_mutex);
    return m_shown;
  }
  uint64_t lost() {
    std::lock_guard lock(m_mutex);
    return m_lost;
  }
  // The first failure of a reader or a write, if any.
  std::exception_ptr failure() {
    std::lock_guard lock(m_mutex);
    return m_failure;
  }

 private:
  bool limitReached() const { return m_settings.count != 0 && m_shown >= m_settings.count; }

  // The driver's arrival time, or the host's when there is no arrival clock.
  FrameTime place(const ReadFrame& message, uint64_t wallNow, uint64_t steadyNow) {
    if (!m_arrival) {
      return m_clock.place(wallNow, steadyNow);
    }
    const uint64_t bus = m_arrival->busMicros(message.stamp, steadyNow);
    return m_clock.place(m_arrival->wallMicros(bus), bus);
  }

  void failLocked(std::exception_ptr failure) {
    if (!m_failure) {
      m_failure = std::move(failure);
    }
    m_stop = true;
  }

  static std::exception_ptr writeFailure(const std::string& doing, int error) {
    return std::make_exception_ptr(ToolError(doing + ": " + std::strerror(error)));
  }

  const Settings& m_settings;
  std::FILE* m_log;
  std::size_t m_netWidth;
  std::optional<ArrivalClock> m_arrival;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  FrameClock m_clock;
  Clock::time_point m_lastFrame;
  uint64_t m_shown = 0;
  uint64_t m_lost = 0;
  bool m_indentStandard = false;
  bool m_stop = false;
  std::exception_ptr m_failure;
};

void readLoop(Target& target, Output& output) {
  std::vector<ReadFrame> frames;
  while (!output.stopping()) {
    const int32_t status = target.channel.read(frames, kReadBatch);
    if (output.stopping()) {
      break;
    }
    if (status == CAN_RX_TIMEOUT) {
      continue;
    }
    if (status != CAN_SUCCESS) {
      output.fail(std::make_exception_ptr(
          OperationFailure("reading on " + target.channel.label(), status)));
      break;
    }
    output.deliver(target, frames);
  }
}

// Where lines go: -l, -L, --log and --quiet, as candump has the first two.
void parseOutputs(const ParsedArgs& args, Settings& settings) {
  const auto log = args.value("log");
  if (args.has("auto-log") && log) {
    throw ArgumentError("-l (a log of a generated name) and --log FILE exclude each other");
  }
  if (args.has("auto-log")) {
    settings.logPath = generatedLogName(wallClockMicros());
    settings.generatedLogName = true;
    settings.stdoutLines = StdoutLines::None;  // candump -l prints nothing either
  } else if (log && *log != "-") {
    settings.logPath = *log;
  }
  if (args.has("log-format") || log == "-") {
    if (args.has("time")) {
      throw ArgumentError(
          "--time does not go with log lines on standard output, which carry "
          "their own time stamps");
    }
    settings.stdoutLines = StdoutLines::Log;
  }
  // -q keeps the console's frame lines off standard output; a log sent there with --log - is
  // a log, and goes. -L asks for nothing but frame lines there, which -q would leave none of.
  if (args.has("quiet") && args.has("log-format")) {
    throw ArgumentError(
        "-q (no frame lines) and -L (frame lines in log format) exclude each other");
  }
  if (args.has("quiet") && log != "-") {
    settings.stdoutLines = StdoutLines::None;
  }
}

Settings parseSettings(const ParsedArgs& args) {
  Settings settings;
  FilterSet everyNet;
  for (const auto& filter : args.values("filter")) {
    addFilter(everyNet, filter);
  }
  // The filters of a net and those for all nets make one set: any of them may pass a frame,
  // or with join every one must.
  for (const auto& word : args.positional()) {
    NetSpec spec = parseNetSpec(word);
    FilterSet& filters = spec.filters;
    filters.ids.insert(filters.ids.end(), everyNet.ids.begin(), everyNet.ids.end());
    filters.join = filters.join || everyNet.join;
    if (!filters.errorMask) {
      filters.errorMask = everyNet.errorMask;
    }
    settings.nets.push_back(std::move(spec));
  }
  std::vector<int32_t> numbers;
  for (const NetSpec& spec : settings.nets) {
    numbers.push_back(spec.net);
  }
  settings.logNames = chooseLogNames(numbers, args.values("log-name"));
  settings.channelFilters = parseChannelFilters(args);
  settings.open = parseOpenSettings(args);
  settings.open.rxTimeoutMs = kReadSliceMs;
  settings.open.fd = FdUse::IfDriverHasIt;
  if (auto mode = args.value("time")) {
    settings.timeMode = parseTimeMode(*mode);
  }
  settings.hostTime = args.has("host-time");
  parseOutputs(args, settings);
  if (auto count = args.value("count")) {
    settings.count = parseUnsigned(*count, UINT64_MAX, "count");
  }
  if (auto timeout = args.value("timeout")) {
    settings.timeoutMs = static_cast<uint32_t>(parseUnsigned(*timeout, UINT32_MAX, "time-out"));
  }
  return settings;
}

// The exact number of frames lost on all nets, if the driver tells it for every one; the sum
// of the counts the frames carried falls short whenever one was capped at 255.
std::optional<uint64_t> lostOnAllNets(std::vector<std::unique_ptr<Target>>& targets) {
  uint64_t total = 0;
  for (auto& target : targets) {
    const std::optional<uint64_t> lost = target->channel.lostFrames();
    if (!lost) {
      return std::nullopt;
    }
    total += *lost;
  }
  return total;
}

struct LogFile {
  std::FILE* file = nullptr;
  ~LogFile() {
    if (file != nullptr) {
      std::fclose(file);
    }
  }
};

int run(const ParsedArgs& args) {
  const Settings settings = parseSettings(args);

  LogFile log;
  if (settings.logPath) {
    // A generated name never replaces a log that is there already.
    log.file = std::fopen(settings.logPath->c_str(), settings.generatedLogName ? "wx" : "w");
    if (log.file == nullptr) {
      throw ToolError("opening the log " + *settings.logPath + ": " + std::strerror(errno));
    }
  }

  std::vector<std::unique_ptr<Target>> targets;
  std::size_t netWidth = 0;
  std::string listening;
  for (const auto& spec : settings.nets) {
    auto target = std::make_unique<Target>();
    target->spec = spec;
    target->logName = settings.logNames.at(spec.net);
    target->channel.open(spec.net, settings.open);
    applyChannelFilters(target->channel, settings.channelFilters);
    netWidth = std::max(netWidth, target->channel.label().size());
    listening += (listening.empty() ? "" : ", ") + target->channel.label();
    // The driver's stamp of each frame, which says when it arrived on the bus.
    target->channel->CanSetDriverTimestamps(true);
    targets.push_back(std::move(target));
  }
  std::optional<ArrivalClock> arrival;
  if (settings.stampsNeeded() && !settings.hostTime) {
    arrival.emplace(syncWithDriver(targets.front()->channel));
  }

  installStopHandlers();
  for (const auto& target : targets) {
    if (const auto mask = target->spec.filters.errorMask) {
      std::fprintf(stderr,
                   "velcan dump: error mask #%s on %s: no error frames from this driver, which "
                   "counts bus errors instead (velcan stats)\n",
                   formatHexNumber(*mask).c_str(), target->channel.label().c_str());
    }
  }
  if (settings.generatedLogName) {
    std::fprintf(stderr, "velcan dump: logging to %s\n", settings.logPath->c_str());
  }
  // The ready line: whoever starts a sender after this sees every frame dumped.
  std::fprintf(stderr, "velcan dump: listening on %s\n", listening.c_str());
  std::fflush(stderr);

  Output output(settings, log.file, netWidth, arrival);
  std::vector<std::thread> readers;
  readers.reserve(targets.size());
  for (auto& target : targets) {
    readers.emplace_back(readLoop, std::ref(*target), std::ref(output));
  }
  const bool timedOut = output.waitForEnd();
  for (auto& target : targets) {
    target->channel->CanBreakcanRead();
  }
  for (auto& reader : readers) {
    reader.join();
  }

  // Every line went out flushed, so closing fails only where the file system reports late.
  std::optional<ToolError> closeFailure;
  if (log.file != nullptr) {
    const int error = std::fclose(log.file) == 0 ? 0 : errno;
    log.file = nullptr;
    if (error != 0) {
      closeFailure =
          ToolError("closing the log " + *settings.logPath + ": " + std::strerror(error));
    }
  }
  std::fprintf(stderr, "velcan dump: %s, %llu lost\n",
               countOf(output.shown(), "frame", "frames").c_str(),
               static_cast<unsigned long long>(lostOnAllNets(targets).value_or(output.lost())));
  if (const std::exception_ptr failure = output.failure()) {
    std::rethrow_exception(failure);
  }
  if (closeFailure) {
    throw *closeFailure;
  }
  if (timedOut && settings.count != 0 && output.shown() < settings.count) {
    throw OperationFailure("waiting for " + std::to_string(settings.count) +
                               (settings.count == 1 ? " frame" : " frames") + " (got " +
                               std::to_string(output.shown()) + ")",
                           CAN_RX_TIMEOUT);
  }
  return 0;
}

std::vector<OptionSpec> options() {
  return joinOptions(
      {
          {"filter", 'f', "ID:MASK",
           "show only matching frames (candump's id:mask, id~mask, #errmask, j); "
           "repeatable, any may match (all with j)"},
          {"time", 't', "MODE",
           "time stamps: a (absolute), A (date), d (delta), z (zero) or n (none, default)"},
          {"host-time", '\0', "",
           "stamp frames with the host's time when read, not the driver's arrival time"},
          {"auto-log", 'l', "", "log to candump-DATE_TIME.log here and print no frames"},
          {"log-format", 'L', "", "print log lines (the candump -l format) on standard output"},
          {"log", '\0', "FILE",
           "also write the frames to FILE in the candump -l log format; - for standard output"},
          {"log-name", '\0', "NET=NAME",
           "the channel of NET in log lines (default: its log name, virt1_ch1_27); repeatable"},
          {"quiet", 'q', "", "print no frames on standard output"},
          {"count", 'n', "N", "end after N frames"},
          {"timeout", 'T', "MS", "end when no frame came for MS milliseconds"},
      },
      {channelFilterOptions(), openOptions()});
}

}  // namespace

const Command& dumpCommand() {
  static const Command command{
      "dump",
      "[options] NET[,FILTER...]...",
      "print the frames of one or more nets",
      "Prints every frame that arrives on the nets, as candump does, stamped with the time\n"
      "the driver says it arrived; CAN FD frames too where the driver has FD (their length in\n"
      "two digits, [12], and ID##FLAGSDATA in logs), classic frames only where it has not. FILTER "
      "is candump's id:mask, id~mask, #errmask or j (join:\n"
      "every filter must pass) and applies to its net; --filter applies to all. The options\n"
      "--filter-mode, --accept-id, --j2534-range and the like set the driver's own filtering.\n"
      "Lost frames are reported on stderr. Once every net is open, 'velcan dump: listening on\n"
      "...' goes to stderr; at the end, the number of frames shown and lost (exactly, where\n"
      "the driver tells it).",
      options(),
      1,
      SIZE_MAX,
      run,
  };
  return command;
}

}  // namespace velcan
