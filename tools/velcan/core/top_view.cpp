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

std::vector<std::string> formatTopView(std::span<const NetSummary> nets,
                                       std::span<const IdRow> rows,
                                       const TopViewSettings& settings) {
  std::vector<std::string> lines;
  std::size_t netWidth = 3;
  for (const NetSummary& net : nets) {
    netWidth = std::max(netWidth, net.label.size());
  }
  for (const NetSummary& net : nets) {
    std::string line = padRight(net.label, netWidth) + "  bus load " +
                       (net.load ? formatLoad(*net.load) : std::string("not told")) + ", " +
                       std::to_string(net.frames) + (net.frames == 1 ? " frame, " : " frames, ") +
                       std::to_string(net.lost) + " lost";
    lines.push_back(line);
  }
  const std::string netColumn = settings.showNets ? padRight("NET", netWidth) + "  " : "";
  lines.push_back(netColumn + padLeft("ID", kIdWidth) +
                  "     COUNT   RATE/s  PERIOD/ms  LEN  DATA");
  for (const IdRow& row : rows) {
    const IdStats& stats = row.stats;
    std::string line;
    if (settings.showNets) {
      line += padRight(stats.net < nets.size() ? nets[stats.net].label : "?", netWidth) + "  ";
    }
    line += padLeft(formatId(stats.last), kIdWidth);
    line += padLeft(std::to_string(stats.count), 10);
    line += padLeft(formatted("%.1f", settings.seconds > 0
                                          ? static_cast<double>(row.sinceRefresh) / settings.seconds
                                          : 0.0),
                    9);
    line += padLeft(stats.periodMicros
                        ? formatted("%.3f", static_cast<double>(*stats.periodMicros) / 1000)
                        : std::string("-"),
                    11);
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

}  // namespace velcan
