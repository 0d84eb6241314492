#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "id_table.h"

namespace velcan {

// The numbers of one net for the view's head.
struct NetSummary {
  std::string label;
  std::optional<uint32_t> load;  // hundredths of a per cent; none when the driver tells none
  uint64_t frames = 0;
  uint64_t lost = 0;
  std::string shortLabel;  // the net's log name, for a view too narrow for label; empty: label
};

struct TopViewSettings {
  double seconds = 1;        // since the view was drawn last, for the rates
  bool showNets = false;     // a column of nets, for more than one
  bool markChanges = false;  // changed bytes in reverse video, for a terminal
  std::string state;         // "paused", or empty
  // The terminal's width: where the lines with the nets' labels would be wider, the nets go by
  // their short labels, and the columns of numbers close up by a space each if that is still
  // not enough. None: the labels and the columns as they are.
  std::optional<std::size_t> columns;
};

// The lines of the live view, as cansniffer shows it: a line per net with its bus load, its
// frames and the frames lost, a head, then one line per identifier with its count, its frames
// per second since the view was drawn last, the time between its last two frames in
// milliseconds, and its last length and data:
//   "VIRTUAL_DEVICE_1_CH1  bus load 1.23 %, 42 frames, 0 lost"
//   "      ID     COUNT   RATE/s  PERIOD/ms  LEN  DATA"
//   "     123        42     10.0    100.000  [4]  DE AD BE EF"
// Changed bytes are set in reverse video when markChanges is set; nothing else is escaped.
std::vector<std::string> formatTopView(std::span<const NetSummary> nets,
                                       std::span<const IdRow> rows,
                                       const TopViewSettings& settings);

// The lines of formatTopView as a screen of `columns` by `rows` shows them, each line in one
// screen row: every line cut to the width (the escapes of changed bytes do not count, and a cut
// inside a marked byte ends the mark), the first headLines (the nets and the head) kept, the
// identifiers that do not fit left out for a line "... N more identifiers", and footer last.
std::vector<std::string> fitTopView(std::vector<std::string> lines, std::size_t headLines,
                                    std::size_t columns, std::size_t rows,
                                    const std::string& footer);

// The lines of the head above the identifiers: one per net and the column heads.
inline std::size_t topViewHeadLines(std::size_t nets) { return nets + 1; }

}  // namespace velcan
