#include "top_view.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

#include "frame_notation.h"
#include "measurements.h"
#include "numbers.h"

namespace velcan {
namespace {

constexpr const char* kReverse = "\x1b[7m";
constexpr const char* kNormal = "\x1b[0m";
constexpr std::size_t kIdWidth = 8;

std::string padLeft(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string padRight(const std::string& text, std::size_t width) {
  return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

std::string formatted(const char* format, double value) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), format, value);
  return text.data();
}

std::string dataOf(const IdStats& stats, bool markChanges) {
  const Frame& frame = stats.last;
  if (frame.remote) {
    return "remote request";
  }
  std::string text;
  const auto bytes = frame.payload();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::string hex = formatHexBytes(bytes.subspan(i, 1), '\0');
    const bool changed = markChanges && (stats.changed & (uint64_t{1} << i)) != 0;
    text += (i == 0 ? "" : " ") + (changed ? kReverse + hex + kNormal : hex);
  }
  return text;
}

}  // namespace

namespace {

// The widths of the columns right of the identifier, and the room before the length.
struct Columns {
  std::size_t count = 10;
  std::size_t rate = 9;
  std::size_t period = 11;
};

std::vector<std::string> layOut(std::span<const NetSummary> nets, std::span<const IdRow> rows,
                                const TopViewSettings& settings, bool shortLabels,
                                const Columns& columns) {
  const auto labelOf = [shortLabels](const NetSummary& net) -> const std::string& {
    return shortLabels && !net.shortLabel.empty() ? net.shortLabel : net.label;
  };
  std::vector<std::string> lines;
  std::size_t netWidth = 3;
  for (const NetSummary& net : nets) {
    netWidth = std::max(netWidth, labelOf(net).size());
  }
  for (const NetSummary& net : nets) {
    std::string line = padRight(labelOf(net), netWidth) + "  bus load " +
                       (net.load ? formatLoad(*net.load) : std::string("not told")) + ", " +
                       std::to_string(net.frames) + (net.frames == 1 ? " frame, " : " frames, ") +
                       std::to_string(net.lost) + " lost";
    lines.push_back(line);
  }
  const std::string netColumn = settings.showNets ? padRight("NET", netWidth) + "  " : "";
  lines.push_back(netColumn + padLeft("ID", kIdWidth) + padLeft("COUNT", columns.count) +
                  padLeft("RATE/s", columns.rate) + padLeft("PERIOD/ms", columns.period) +
                  "  LEN  DATA");
  for (const IdRow& row : rows) {
    const IdStats& stats = row.stats;
    std::string line;
    if (settings.showNets) {
      line += padRight(stats.net < nets.size() ? labelOf(nets[stats.net]) : "?", netWidth) + "  ";
    }
    line += padLeft(formatId(stats.last), kIdWidth);
    line += padLeft(std::to_string(stats.count), columns.count);
    line += padLeft(formatted("%.1f", settings.seconds > 0
                                          ? static_cast<double>(row.sinceRefresh) / settings.seconds
                                          : 0.0),
                    columns.rate);
    line += padLeft(stats.periodMicros
                        ? formatted("%.3f", static_cast<double>(*stats.periodMicros) / 1000)
                        : std::string("-"),
                    columns.period);
    // FD lengths in two digits, as candump shows them.
    line += std::string(stats.last.fd && stats.last.len < 10 ? "  [0" : "  [") +
            std::to_string(stats.last.len) + "]";
    const std::string data = dataOf(stats, settings.markChanges);
    if (!data.empty()) {
      line += "  " + data;
    }
    lines.push_back(line);
  }
  return lines;
}

// Characters a line takes on the screen: the escapes that mark bytes take none.
std::size_t visibleWidth(const std::string& line) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      i = std::min(line.find('m', i), line.size());
    } else {
      ++width;
    }
  }
  return width;
}

std::size_t widest(const std::vector<std::string>& lines) {
  std::size_t most = 0;
  for (const std::string& line : lines) {
    most = std::max(most, visibleWidth(line));
  }
  return most;
}

std::string cutToWidth(const std::string& line, std::size_t columns) {
  std::string out;
  std::size_t width = 0;
  bool marked = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      const std::size_t end = std::min(line.find('m', i), line.size() - 1);
      const std::string escape = line.substr(i, end - i + 1);
      marked = escape == kReverse;
      out += escape;
      i = end;
    } else if (width < columns) {
      out += line[i];
      ++width;
    } else {
      break;
    }
  }
  return marked ? out + kNormal : out;
}

}  // namespace

std::vector<std::string> formatTopView(std::span<const NetSummary> nets,
                                       std::span<const IdRow> rows,
                                       const TopViewSettings& settings) {
  std::vector<std::string> lines = layOut(nets, rows, settings, false, Columns{});
  if (!settings.columns || widest(lines) <= *settings.columns) {
    return lines;
  }
  lines = layOut(nets, rows, settings, true, Columns{});
  if (widest(lines) > *settings.columns) {
    lines = layOut(nets, rows, settings, true, Columns{9, 8, 10});
  }
  return lines;
}

std::vector<std::string> fitTopView(std::vector<std::string> lines, std::size_t headLines,
                                    std::size_t columns, std::size_t rows,
                                    const std::string& footer) {
  headLines = std::min(headLines, lines.size());
  // The footer's row, and one for the line of what was left out when that is needed.
  const std::size_t room = rows > 1 ? rows - 1 : 0;
  if (lines.size() > room) {
    const std::size_t kept = std::max(headLines, room > 0 ? room - 1 : 0);
    const std::size_t left = lines.size() - std::min(kept, lines.size());
    lines.resize(std::min(kept, lines.size()));
    lines.push_back("... " + std::to_string(left) +
                    (left == 1 ? " more identifier" : " more identifiers"));
  }
  lines.push_back(footer);
  // A screen too low for even the head keeps its top rows.
  if (lines.size() > rows && rows > 0) {
    lines.resize(rows);
  }
  for (std::string& line : lines) {
    line = cutToWidth(line, columns);
  }
  return lines;
}

}  // namespace velcan
