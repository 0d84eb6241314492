#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame.h"

namespace velcan {

// One frame line of a log in the format of candump -l, as candump, python-can's writer and
// velcan dump write it: "(1734876000.123456) virt1_ch1_27 123#DEADBEEF".
struct LogRecord {
  uint64_t micros = 0;  // the time stamp, in microseconds since the epoch
  std::string channel;
  Frame frame;  // empty for an error frame
  // candump logs an error frame as an identifier of 8 digits with the error flag 20000000 set
  // ("20000080#0000000000000000"): a report of the controller, which no driver here sends.
  bool errorFrame = false;
};

// Reads a line: the time stamp in parentheses (seconds, a point and 1 to 9 digits of the
// second, of which microseconds are kept), the channel and the frame in the compact notation,
// separated by spaces or tabs, optionally followed by candump's direction mark R or T. A line
// end ("\n", "\r\n") may stay on. An FD frame's flags digit may carry the kernel's FD marker
// (candump writes "##5" for BRS); only BRS and ESI are kept. Nothing for a line that is empty or
// white space only, or a comment, whose first word starts with '#' (as canplayer passes them
// over); throws ArgumentError saying what is wrong with any other line.
std::optional<LogRecord> parseLogLine(std::string_view line);

}  // namespace velcan
