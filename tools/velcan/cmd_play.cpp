#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "command.h"
#include "core/errors.h"
#include "core/log_names.h"
#include "core/log_reader.h"
#include "core/net_names.h"
#include "core/numbers.h"
#include "core/replay_timing.h"
#include "realtime.h"
#include "stop_request.h"

namespace velcan {
namespace {

// Frames due together on one net go out in one call of at most this many, so that on a paced
// bus they follow each other on the wire as they did when they were logged.
constexpr std::size_t kMaxBatch = 64;
// Waits are slept down to this much before the time, and the rest is waited out awake, without
// giving the processor away: a sleep ends late by tens of microseconds on an idle machine and by
// a millisecond or more on a busy one, and a yield may lose the processor for as long. With
// real-time scheduling a sleep ends late only by what the machine itself takes away (a virtual
// processor held up), and a shorter stretch awake does.
constexpr uint64_t kAwakeMicros = 2000;
constexpr uint64_t kAwakeRealtimeMicros = 1000;
// A frame that goes out later than this after its time is counted as late: it makes its gap
// differ from the log's by more than a reader of the replay would take for jitter.
constexpr uint64_t kLateMicros = 200;
// Late frames are told (-v) when the next frame is due at least this much later, or when this
// many wait to be told.
constexpr uint64_t kTellLateBeforeMicros = 20000;
constexpr std::size_t kMaxLateFramesNoted = 4096;
// A long wait looks this often whether Ctrl-C asked to stop.
constexpr uint64_t kStopCheckMicros = 100000;
constexpr uint64_t kMaxGapMs = 3'600'000;
constexpr uint64_t kMaxSkipGapSeconds = 31'536'000;  // a year

struct Settings {
  std::optional<std::string> inputPath;        // none: standard input
  std::map<std::string, int32_t> assignments;  // log channel to net, as given
  uint64_t loops = 1;                          // 0: for ever
  uint64_t count = 0;                          // 0: no limit
  ReplayTiming timing = ReplayTiming::recorded();
  bool skipBad = false;
  bool realtime = false;
  bool verbose = false;  // tell each frame sent late
  OpenSettings open;
};

// "NET=LOGNAME": the frames of the log's channel LOGNAME go out on NET.
void addAssignment(Settings& settings, const std::string& word) {
  const std::size_t equals = word.find('=');
  if (equals == std::string::npos || equals + 1 == word.size()) {
    throw ArgumentError("'" + word + "' is no assignment NET=LOGNAME (e.g. " +
                        "VIRTUAL_DEVICE_2_CH1=can0)");
  }
  const int32_t net = parseNet(std::string_view(word).substr(0, equals));
  if (!settings.assignments.emplace(word.substr(equals + 1), net).second) {
    throw ArgumentError("the log channel " + word.substr(equals + 1) + " is assigned twice");
  }
}

Settings parseSettings(const ParsedArgs& args) {
  Settings settings;
  if (auto input = args.value("input"); input && *input != "-") {
    settings.inputPath = *input;
  }
  for (const std::string& word : args.positional()) {
    addAssignment(settings, word);
  }
  if (auto loops = args.value("loop")) {
    settings.loops = *loops == "i" ? 0 : parseUnsigned(*loops, UINT64_MAX, "loop count");
    if (settings.loops == 0 && *loops != "i") {
      throw ArgumentError("the loop count must be at least 1, or i for ever");
    }
  }
  if (auto count = args.value("count")) {
    settings.count = parseUnsigned(*count, UINT64_MAX, "count");
    if (settings.count == 0) {
      throw ArgumentError("the count must be at least 1");
    }
  }
  if (auto gap = args.value("gap")) {
    settings.timing = ReplayTiming::fixedGap(1000 * parseUnsigned(*gap, kMaxGapMs, "gap"));
  } else if (args.has("no-timing")) {
    settings.timing = ReplayTiming::asFast();
  }
  if (auto skip = args.value("skip-gaps")) {
    const uint64_t seconds = parseUnsigned(*skip, kMaxSkipGapSeconds, "gap to skip");
    if (seconds == 0) {
      throw ArgumentError("the gap to skip must be at least 1 second");
    }
    settings.timing.skipGapsOver(seconds * 1'000'000);
  }
  settings.skipBad = args.has("skip-bad");
  settings.realtime = args.has("realtime");
  settings.verbose = args.has("verbose");
  settings.open = parseOpenSettings(args);
  // FD frames of the log go out as FD frames; a log of classic frames plays on any driver.
  settings.open.fd = FdUse::IfDriverHasIt;
  return settings;
}

// Waits until the steady clock reaches `due` (microseconds), or a stop is asked for; the last
// `awake` microseconds without sleeping.
void waitUntil(uint64_t due, uint64_t awake) {
  for (uint64_t now = steadyClockMicros(); now < due && !stopRequested();
       now = steadyClockMicros()) {
    const uint64_t left = due - now;
    if (left > awake) {
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::min(left - awake, kStopCheckMicros)));
    }
    // Otherwise the loop reads the clock until the time has come.
  }
}

// A line of the log that is no frame line, with where it is.
class BadLine : public ArgumentError {
 public:
  using ArgumentError::ArgumentError;
};

// The nets of a replay, each opened when its first frame comes, and the frames due on one net
// that wait to go out together.
class Player {
 public:
  Player(const Settings& settings, std::string inputName)
      : m_settings(settings), m_timing(settings.timing), m_inputName(std::move(inputName)) {}

  // Plays one frame of the log: waits for its time and sends it, together with the frames
  // due on its net before it. Throws BadLine for a channel that names no net.
  void play(const LogRecord& record, uint64_t line) {
    const std::optional<int32_t> net = netOf(record.channel, line);
    if (!net) {
      return;
    }
    if (record.errorFrame) {
      // A controller's report, which a driver here neither sends nor delivers: left out and
      // counted, so that the replay goes on where canplayer's does.
      ++m_errorFrames;
      return;
    }
    Target& target = targetOf(*net);
    const uint64_t due = m_timing.due(record.micros, steadyClockMicros());
    if (m_pending != &target || m_batch.size() == kMaxBatch || due > steadyClockMicros()) {
      flush();
    }
    if (due > steadyClockMicros() + kTellLateBeforeMicros) {
      tellLateFrames();
    }
    waitUntil(due, m_settings.realtime ? kAwakeRealtimeMicros : kAwakeMicros);
    if (stopRequested()) {
      return;  // Ctrl-C: a frame whose time has not come stays unsent
    }
    if (record.frame.fd && !target.channel.fd()) {
      throw OperationFailure("sending the CAN FD frame of line " + std::to_string(line) + " of " +
                                 m_inputName + " on " + target.channel.label() +
                                 ", which has no FD here",
                             Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CAN_NOT_SUPPORTED);
    }
    m_pending = &target;
    m_batch.push_back(record.frame);
    m_batchLines.push_back(line);
    m_batchDue.push_back(due);
  }

  void startPass() {
    flush();
    m_timing.startPass();
  }

  // Sends the frames that wait; throws OperationFailure if the driver refuses them.
  void flush() {
    Target* target = m_pending;
    m_pending = nullptr;
    if (target == nullptr || m_batch.empty()) {
      return;
    }
    const TransmitResult result = sendBatch(*target);
    // The clock is read once the driver has the frames: a sender held up inside the call (its
    // processor taken away, the bus busy) sends as late as one that woke up late.
    const uint64_t now = steadyClockMicros();
    for (std::size_t i = 0; i < result.taken && i < m_batchDue.size(); ++i) {
      if (now > m_batchDue[i] + kLateMicros) {
        noteLate(m_batchLines[i], now - m_batchDue[i]);
      }
    }
    m_sent += result.taken;
    target->sent += result.taken;
    const std::size_t offered = m_batch.size();
    const uint64_t failedLine = m_batchLines[std::min<std::size_t>(result.taken, offered - 1)];
    m_batch.clear();
    m_batchLines.clear();
    m_batchDue.clear();
    if (result.status != 0 || result.taken < offered) {
      std::string doing = "sending the frame of line " + std::to_string(failedLine) + " of " +
                          m_inputName + " on " + target->channel.label();
      if (result.status == 0) {
        doing += ": the driver took only " + std::to_string(result.taken) + " of " +
                 std::to_string(offered) + " frames";
      }
      throw OperationFailure(doing, result.status);
    }
  }

  // Frames sent or waiting to be.
  uint64_t played() const { return m_sent + m_batch.size(); }
  uint64_t sent() const { return m_sent; }
  uint64_t unassigned() const { return m_unassigned; }
  uint64_t errorFrames() const { return m_errorFrames; }
  // Frames that went out late, and by how much the latest of them, in microseconds.
  uint64_t late() const { return m_late; }
  uint64_t mostLate() const { return m_mostLate; }

  // "12 frames on VIRTUAL_DEVICE_1_CH1, 4 on VIRTUAL_DEVICE_2_CH1".
  std::string describeNets() const {
    std::string text;
    for (const auto& target : m_targets) {
      const bool first = text.empty();
      text += (first ? "" : ", ") + std::to_string(target->sent) +
              (first ? (target->sent == 1 ? " frame" : " frames") : "") + " on " +
              target->channel.label();
    }
    return text.empty() ? "no frames" : text;
  }

  // Tells the late frames noted so far (with -v).
  void tellLateFrames() {
    for (const LateFrame& frame : m_lateFrames) {
      std::fprintf(stderr, "velcan play: %s, line %llu: sent %.1f ms late\n", m_inputName.c_str(),
                   static_cast<unsigned long long>(frame.line),
                   static_cast<double>(frame.micros) / 1000);
    }
    m_lateFrames.clear();
  }

 private:
  struct Target {
    int32_t net = 0;
    Channel channel;
    uint64_t sent = 0;
  };

  // The net of a log channel: the one assigned to it, or without assignments the one it
  // names. Nothing for a channel left out of the assignments.
  std::optional<int32_t> netOf(const std::string& channel, uint64_t line) {
    if (!m_settings.assignments.empty()) {
      const auto found = m_settings.assignments.find(channel);
      if (found == m_settings.assignments.end()) {
        ++m_unassigned;
        return std::nullopt;
      }
      return found->second;
    }
    if (auto net = netOfLogChannel(channel)) {
      return net;
    }
    throw BadLine("line " + std::to_string(line) + ": the channel '" + channel +
                  "' names no net; assign it one with NET=" + channel);
  }

  Target& targetOf(int32_t net) {
    for (const auto& target : m_targets) {
      if (target->net == net) {
        return *target;
      }
    }
    // Opening takes the driver a while, which the replay's clock does not count.
    flush();
    const uint64_t started = steadyClockMicros();
    auto target = std::make_unique<Target>();
    target->net = net;
    target->channel.open(net, m_settings.open);
    m_targets.push_back(std::move(target));
    m_timing.pause(steadyClockMicros() - started);
    return *m_targets.back();
  }

  struct LateFrame {
    uint64_t line;
    uint64_t micros;
  };

  // A late frame is noted, and told later: writing to a terminal or pipe while frames are due
  // would make the frames after it late too.
  void noteLate(uint64_t line, uint64_t micros) {
    ++m_late;
    m_mostLate = std::max(m_mostLate, micros);
    if (m_settings.verbose) {
      if (m_lateFrames.size() == kMaxLateFramesNoted) {
        tellLateFrames();
      }
      m_lateFrames.push_back({line, micros});
    }
  }

  // The frames that wait; through the FD operations when one of them is an FD frame, so that a
  // log of classic frames takes the classic path whatever the channel's mode.
  TransmitResult sendBatch(Target& target) {
    if (std::any_of(m_batch.begin(), m_batch.end(), [](const Frame& frame) { return frame.fd; })) {
      m_fdMessages.clear();
      std::transform(m_batch.begin(), m_batch.end(), std::back_inserter(m_fdMessages),
                     [](const Frame& frame) { return toFdMessage(frame); });
      return transmit(*target.channel, TransmitPath::Send, m_fdMessages);
    }
    m_messages.clear();
    std::transform(m_batch.begin(), m_batch.end(), std::back_inserter(m_messages),
                   [](const Frame& frame) { return toMessage(frame); });
    return transmit(*target.channel, TransmitPath::Send, m_messages);
  }

  const Settings& m_settings;
  ReplayTiming m_timing;
  std::string m_inputName;
  std::vector<std::unique_ptr<Target>> m_targets;
  Target* m_pending = nullptr;
  std::vector<Frame> m_batch;
  std::vector<CCMSG> m_messages;
  std::vector<CCMSGFD> m_fdMessages;
  std::vector<uint64_t> m_batchLines;
  std::vector<uint64_t> m_batchDue;
  uint64_t m_sent = 0;
  uint64_t m_late = 0;
  uint64_t m_mostLate = 0;
  std::vector<LateFrame> m_lateFrames;
  uint64_t m_unassigned = 0;
  uint64_t m_errorFrames = 0;
};

// The log's lines, read once from the input and, for more passes than one, kept for them.
class LogSource {
 public:
  LogSource(std::istream& input, bool keep) : m_input(input), m_keep(keep) {}

  struct Line {
    uint64_t number = 0;
    std::optional<LogRecord> record;  // none for a blank line
    std::string error;                // why the line is bad, or empty
  };

  // The next line of this pass; false at the end of the pass.
  bool next(Line& line) {
    if (m_replaying) {
      if (m_position == m_kept.size()) {
        return false;
      }
      line = m_kept[m_position++];
      return true;
    }
    std::string text;
    if (!std::getline(m_input, text)) {
      return false;
    }
    line = Line{++m_lines, std::nullopt, ""};
    try {
      line.record = parseLogLine(text);
    } catch (const ArgumentError& error) {
      line.error = error.what();
    }
    if (m_keep && (line.record || !line.error.empty())) {
      m_kept.push_back(line);
    }
    return true;
  }

  // Whether the next line can be had without waiting for the input: so frames due together
  // are sent together, and a frame read from a pipe is never held back for the line after it.
  bool moreAtHand() const {
    return m_replaying ? m_position < m_kept.size() : m_input.rdbuf()->in_avail() > 0;
  }

  void rewind() {
    m_replaying = true;
    m_position = 0;
  }

  bool reading() const { return !m_replaying; }
  bool failed() const { return m_input.bad(); }

 private:
  std::istream& m_input;
  bool m_keep;
  std::vector<Line> m_kept;
  bool m_replaying = false;
  std::size_t m_position = 0;
  uint64_t m_lines = 0;
};

std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int run(const ParsedArgs& args) {
  const Settings settings = parseSettings(args);
  std::ifstream file;
  const std::string inputName = settings.inputPath.value_or("standard input");
  if (settings.inputPath) {
    file.open(*settings.inputPath);
    if (!file) {
      throw ToolError("opening the log " + *settings.inputPath + ": " + std::strerror(errno));
    }
  }
  std::istream& input = settings.inputPath ? file : std::cin;
  LogSource source(input, settings.loops != 1);
  Player player(settings, inputName);
  if (settings.realtime) {
    if (const std::string refused = requestRealtimeScheduling(); !refused.empty()) {
      throw ToolError("asking for real-time scheduling (--realtime): " + refused);
    }
  }
  installStopHandlers();

  uint64_t badLines = 0;
  std::optional<std::string> stoppedBy;
  bool done = false;
  for (uint64_t pass = 0; !done && (settings.loops == 0 || pass < settings.loops); ++pass) {
    if (pass > 0) {
      source.rewind();
    }
    player.startPass();
    LogSource::Line line;
    bool framesInPass = false;
    while (!done && !stopRequested() && source.next(line)) {
      try {
        if (!line.record) {
          player.flush();  // what is due goes out before a line that has no frame is dealt with
        }
        if (!line.error.empty()) {
          throw BadLine("line " + std::to_string(line.number) + ": " + line.error);
        }
        if (!line.record) {
          continue;
        }
        player.play(*line.record, line.number);
        framesInPass = true;
      } catch (const BadLine& bad) {
        // A bad line is told once, in the pass that read it.
        if (source.reading()) {
          ++badLines;
          if (settings.skipBad) {
            std::fprintf(stderr, "velcan play: %s, %s (skipped)\n", inputName.c_str(), bad.what());
          }
        }
        if (!settings.skipBad) {
          stoppedBy = inputName + ", " + bad.what();
          done = true;
        }
      }
      done = done || (settings.count != 0 && player.played() >= settings.count);
      if (!source.moreAtHand()) {
        player.flush();
      }
    }
    player.flush();
    if (source.reading() && source.failed()) {
      throw ToolError("reading the log " + inputName + ": " + std::strerror(errno));
    }
    // A log without frames played for ever would spin.
    done = done || stopRequested() || !framesInPass;
  }

  player.tellLateFrames();
  std::string summary = "velcan play: " + player.describeNets();
  if (badLines > 0 && settings.skipBad) {
    summary += ", " + plural(badLines, "bad line", "bad lines") + " skipped";
  }
  if (player.late() > 0) {
    std::array<char, 32> most{};
    std::snprintf(most.data(), most.size(), "%.1f", static_cast<double>(player.mostLate()) / 1000);
    summary += ", " + plural(player.late(), "frame", "frames") + " late by more than 0.2 ms (" +
               most.data() + " ms at most" +
               (settings.realtime ? ")" : "; --realtime keeps time on a busy machine)");
  }
  if (player.unassigned() > 0) {
    summary +=
        ", " + plural(player.unassigned(), "frame", "frames") + " of unassigned channels left out";
  }
  if (player.errorFrames() > 0) {
    summary += ", " + plural(player.errorFrames(), "error frame", "error frames") +
               " left out (no driver here sends them)";
  }
  std::fprintf(stderr, "%s\n", summary.c_str());
  if (stoppedBy) {
    throw ToolError(*stoppedBy + ": the replay stopped there (--skip-bad goes on)");
  }
  return 0;
}

std::vector<OptionSpec> options() {
  return joinOptions(
      {
          {"input", 'I', "FILE", "the log to replay (default: standard input, also -)"},
          {"loop", 'l', "N", "play the log N times (default 1), or i for ever"},
          {"count", 'n', "N", "end after N frames sent"},
          {"gap", 'g', "MS", "send the frames MS milliseconds apart, not as logged"},
          {"no-timing", 't', "", "ignore the time stamps: send each frame at once"},
          {"skip-gaps", 's', "SECONDS",
           "skip gaps in the log longer than SECONDS: the frame after one goes at once"},
          {"skip-bad", '\0', "", "report a bad line and go on (default: stop at it)"},
          {"realtime", '\0', "",
           "send with real-time scheduling, so that a busy machine keeps the timing"},
          {"verbose", 'v', "", "tell each frame sent more than 0.2 ms late, with its line"},
      },
      {openOptions()});
}

}  // namespace

const Command& playCommand() {
  static const Command command{
      "play",
      "[options] [NET=LOGNAME]...",
      "replay a log (candump -l format) onto nets",
      "Sends the frames of a log in the format of candump -l, with the gaps the log recorded,\n"
      "each on the net its channel names (an enumerator name, a log name such as virt1_ch1_27,\n"
      "or a number). NET=LOGNAME sends the frames of the log's channel LOGNAME on NET, as\n"
      "canplayer's assignments do; with assignments, the frames of other channels are left out\n"
      "and counted. Comment lines (#) are passed over, and candump's error frames left out\n"
      "and counted, as no driver here sends them. A bad line is reported with its number and\n"
      "stops the replay, unless --skip-bad is given. At the end the frames sent go to stderr.",
      options(),
      0,
      SIZE_MAX,
      run,
  };
  return command;
}

}  // namespace velcan
