#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apply_filters.h"
#include "channel.h"
#include "command.h"
#include "core/errors.h"
#include "core/id_filter.h"
#include "core/id_table.h"
#include "core/log_names.h"
#include "core/numbers.h"
#include "core/top_view.h"
#include "raw_terminal.h"
#include "stop_request.h"
#include "terminal.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using Clock = std::chrono::steady_clock;

// Receive timeout of the readers, which bounds how long one can take to see the stop flag on a
// silent net if its read is not broken off.
constexpr uint32_t kReadSliceMs = 100;
constexpr std::size_t kReadBatch = 64;
// Also written out in the help text of options(), to be changed with it.
constexpr uint64_t kDefaultIntervalMs = 500;
// A wait for keys or for the next view, at most: long enough not to spin, short enough that a
// key or Ctrl-C is answered at once.
constexpr int kKeyWaitMs = 50;

struct Settings {
  std::vector<NetSpec> nets;
  ChannelFilters channelFilters;
  OpenSettings open;
  std::chrono::milliseconds interval{kDefaultIntervalMs};
  uint64_t count = 0;  // views to show, 0 for until asked to stop
};

// Held by unique_ptr, so its address stays fixed while a reader thread keeps a reference to it.
struct Net {
  NetSpec spec;
  Channel channel;
  uint64_t frames = 0;  // under the table's lock, as the table
  // Summed from the frames' own lost counts, under the table's lock as well. clear leaves it as it
  // is.
  uint64_t lostReported = 0;
};

// The identifiers of every net, filled by a reader thread per net.
class SharedTable {
 public:
  void add(Net& net, std::size_t index, std::span<const ReadFrame> messages) {
    std::lock_guard lock(m_mutex);
    for (const ReadFrame& message : messages) {
      const Frame& frame = message.frame;
      net.lostReported += frame.lost;
      if (!net.spec.filters.passes(frame)) {
        continue;
      }
      ++net.frames;
      m_table.add(index, frame, message.stamp);
    }
  }
  void clear(std::vector<std::unique_ptr<Net>>& nets) {
    std::lock_guard lock(m_mutex);
    m_table.clear();
    for (auto& net : nets) {
      net->frames = 0;
    }
  }
  // The rows and each net's counts, taken together.
  std::vector<IdRow> take(std::vector<std::unique_ptr<Net>>& nets,
                          std::vector<NetSummary>& summaries) {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < nets.size(); ++i) {
      summaries[i].frames = nets[i]->frames;
      summaries[i].lost = nets[i]->lostReported;
    }
    return m_table.takeRows();
  }

 private:
  std::mutex m_mutex;
  IdTable m_table;
};

struct Readers {
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> firstReadsDone{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
};

void readLoop(Net& net, std::size_t index, SharedTable& table, Readers& readers) {
  std::vector<ReadFrame> frames;
  bool first = true;
  while (!readers.stop.load()) {
    const int32_t status = net.channel.read(frames, kReadBatch);
    if (status == CAN_SUCCESS) {
      table.add(net, index, frames);
    }
    if (first) {
      first = false;
      readers.firstReadsDone.fetch_add(1);
    }
    if (readers.stop.load()) {
      break;
    }
    if (status == CAN_RX_TIMEOUT) {
      continue;
    }
    if (status != CAN_SUCCESS) {
      std::lock_guard lock(readers.failureMutex);
      if (!readers.failure) {
        readers.failure =
            std::make_exception_ptr(OperationFailure("reading on " + net.channel.label(), status));
      }
      readers.stop.store(true);
      break;
    }
  }
}

Settings parseSettings(const ParsedArgs& args) {
  Settings settings;
  for (const auto& word : args.positional()) {
    settings.nets.push_back(parseNetSpec(word));
  }
  settings.channelFilters = parseChannelFilters(args);
  settings.open = parseOpenSettings(args);
  settings.open.rxTimeoutMs = kReadSliceMs;
  settings.open.fd = FdUse::IfDriverHasIt;
  if (auto interval = args.value("interval")) {
    const uint64_t ms = parseUnsigned(*interval, 3'600'000, "interval");
    if (ms == 0) {
      throw ArgumentError("the interval must be at least 1 ms");
    }
    settings.interval = std::chrono::milliseconds(ms);
  }
  if (auto count = args.value("count")) {
    settings.count = parseUnsigned(*count, UINT64_MAX, "count");
  }
  return settings;
}

// The bus load since the reading before, where the driver tells it.
std::optional<uint32_t> readLoad(Channel& channel) {
  // A failed reading gives no value instead of ending the command, so the view goes on without a
  // load for that net.
  CBusload load;
  if (channel->CanGetBusloadExtended(load) != CAN_SUCCESS) {
    return std::nullopt;
  }
  return load.get_Load();
}

// The terminal's size as it was drawn for; nothing where it tells none.
struct ScreenSize {
  std::optional<int> rows;
  std::optional<int> columns;
  bool operator==(const ScreenSize&) const = default;
};

ScreenSize sizeOf(const RawTerminal& terminal) { return {terminal.rows(), terminal.columns()}; }

// A view on the terminal: drawn over the one before, each line in one screen row, cut to the
// screen's width and height with a line that says how many identifiers did not fit.
void drawScreen(RawTerminal& terminal, const ScreenSize& size, std::vector<std::string> lines,
                std::size_t nets) {
  constexpr const char* kKeys = "q quit  p pause  c clear";
  constexpr std::size_t kUntold = 100000;  // a terminal that tells no size is not cut
  const auto told = [](const std::optional<int>& n) {
    return n && *n > 0 ? static_cast<std::size_t>(*n) : kUntold;
  };
  terminal.draw(fitTopView(std::move(lines), topViewHeadLines(nets), told(size.columns),
                           told(size.rows), kKeys));
}

// The width the view is laid out for, where the terminal tells one.
std::optional<std::size_t> fitColumns(const ScreenSize& size) {
  if (size.columns && *size.columns > 0) {
    return static_cast<std::size_t>(*size.columns);
  }
  return std::nullopt;
}

std::vector<std::string> withState(std::vector<std::string> lines, bool paused) {
  if (paused && !lines.empty()) {
    lines.front() += "  [paused]";
  }
  return lines;
}

void printPlain(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  text += "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

int run(const ParsedArgs& args) {
  const Settings settings = parseSettings(args);
  // Frames count from the first channel's opening: the first view's rates are over the time
  // since then, not over the moment between the readers' start and that view.
  const auto countingSince = Clock::now();
  std::vector<std::unique_ptr<Net>> nets;
  std::vector<NetSummary> summaries;
  for (const NetSpec& spec : settings.nets) {
    auto net = std::make_unique<Net>();
    net->spec = spec;
    net->channel.open(spec.net, settings.open);
    applyChannelFilters(net->channel, settings.channelFilters);
    net->channel->CanSetDriverTimestamps(true);
    readLoad(net->channel);  // a driver may measure the load from one reading to the next
    summaries.push_back({net->channel.label(), std::nullopt, 0, 0, defaultLogName(spec.net)});
    nets.push_back(std::move(net));
  }
  installStopHandlers();

  SharedTable table;
  Readers readers;
  for (std::size_t i = 0; i < nets.size(); ++i) {
    readers.threads.emplace_back(readLoop, std::ref(*nets[i]), i, std::ref(table),
                                 std::ref(readers));
  }
  std::string listening;
  for (const auto& net : nets) {
    listening += (listening.empty() ? "" : ", ") + net->channel.label();
  }
  std::fprintf(stderr, "velcan top: watching %s\n", listening.c_str());
  std::fflush(stderr);

  // The first view shows what the channels held by then: each reader has read once (at most
  // one read slice on a quiet net).
  const auto firstReadsBy = Clock::now() + 3 * std::chrono::milliseconds(kReadSliceMs);
  while (readers.firstReadsDone.load() < nets.size() && !readers.stop.load() && !stopRequested() &&
         Clock::now() < firstReadsBy) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  const bool screen = stdoutIsTerminal();
  std::optional<RawTerminal> terminal;
  if (screen) {
    terminal.emplace();
  }
  bool paused = false;
  bool quit = false;
  uint64_t shown = 0;
  auto lastView = countingSince;
  auto nextView = Clock::now();
  std::vector<std::string> lastLines;
  // What the view shows, kept to lay it out again for a new size of the terminal.
  std::vector<IdRow> lastRows;
  std::vector<NetSummary> lastSummaries;
  TopViewSettings lastSettings;
  ScreenSize drawnSize;
  while (!quit && !stopRequested() && !readers.stop.load()) {
    if (Clock::now() >= nextView) {
      const auto now = Clock::now();
      for (std::size_t i = 0; i < nets.size(); ++i) {
        summaries[i].load = readLoad(nets[i]->channel);
      }
      const std::vector<IdRow> rows = table.take(nets, summaries);
      for (std::size_t i = 0; i < nets.size(); ++i) {
        // The driver's exact count where it tells one; msgLost stops at 255 a frame.
        if (const auto lost = nets[i]->channel.lostFrames()) {
          summaries[i].lost = *lost;
        }
      }
      TopViewSettings view;
      view.seconds = std::chrono::duration<double>(now - lastView).count();
      view.showNets = nets.size() > 1;
      view.markChanges = screen;
      lastView = now;
      nextView = now + settings.interval;
      if (!paused) {
        lastRows = rows;
        lastSummaries = summaries;
        lastSettings = view;
      }
      if (screen) {
        drawnSize = sizeOf(*terminal);
        lastSettings.columns = fitColumns(drawnSize);
        lastLines = formatTopView(lastSummaries, lastRows, lastSettings);
        drawScreen(*terminal, drawnSize, withState(lastLines, paused), nets.size());
      } else {
        if (!paused) {
          lastLines = formatTopView(summaries, rows, view);
        }
        printPlain(lastLines);
      }
      ++shown;
      if (settings.count != 0 && shown >= settings.count) {
        break;
      }
    }
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextView - Clock::now());
    const int timeout = static_cast<int>(std::clamp<int64_t>(wait.count(), 0, kKeyWaitMs));
    const std::optional<char> key = screen ? terminal->readKey(timeout) : std::nullopt;
    if (!screen) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    } else if (const ScreenSize size = sizeOf(*terminal); size != drawnSize) {
      // A new size: the same view laid out again for it at once.
      drawnSize = size;
      lastSettings.columns = fitColumns(size);
      lastLines = formatTopView(lastSummaries, lastRows, lastSettings);
      drawScreen(*terminal, drawnSize, withState(lastLines, paused), nets.size());
    }
    if (key == 'q' || key == 'Q') {
      quit = true;
    } else if (key == 'p' || key == 'P') {
      paused = !paused;
      nextView = Clock::now();  // the change shows at once
    } else if (key == 'c' || key == 'C') {
      table.clear(nets);
      nextView = Clock::now();
    }
  }

  readers.stop.store(true);
  for (auto& net : nets) {
    net->channel->CanBreakcanRead();
  }
  for (auto& thread : readers.threads) {
    thread.join();
  }
  terminal.reset();
  if (readers.failure) {
    std::rethrow_exception(readers.failure);
  }
  return 0;
}

std::vector<OptionSpec> options() {
  return joinOptions(
      {
          {"interval", 'i', "MS", "milliseconds between views (default 500)"},
          {"count", 'n', "N", "end after N views (default: at q or Ctrl-C)"},
      },
      {channelFilterOptions(), openOptions()});
}

}  // namespace

const Command& topCommand() {
  static const Command command{
      "top",
      "[options] NET[,FILTER...]...",
      "live view of the identifiers on nets",
      "Shows the identifiers on the nets as cansniffer does, one line each, sorted by\n"
      "identifier: its frames, its frames per second, the time between its last two frames\n"
      "(by the driver's stamps) and its last data, the bytes that changed with the last frame\n"
      "marked; above, each net's bus load, frames and lost frames. Keys: q quit, p pause,\n"
      "c clear. Where standard output is no terminal, a plain view every interval instead.\n"
      "FILTER and --filter-mode and the like as for dump.",
      options(),
      1,
      SIZE_MAX,
      run,
  };
  return command;
}

}  // namespace velcan
