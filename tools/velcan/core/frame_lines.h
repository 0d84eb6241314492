#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame.h"

namespace velcan {

// One line of a log file in the format of candump -l, without the line end:
// "(1734876000.123456) virt1ch1_27 123#DEADBEEF". The channel must be one token.
std::string formatLogLine(uint64_t wallMicros, std::string_view channel, const Frame& frame);

// One console line in the layout of candump, without the line end:
//   " " TIME " " NET "  " ID "   [" LEN "]  " BYTES
// TIME is formatTimePrefix's text ("" without time stamps), NET is right-aligned to netWidth,
// ID has 3 or 8 hex digits, a standard one indented by five spaces once extended frames
// appear (indentStandard), and a remote frame shows "remote request" in place of the bytes.
// An FD frame's length has two digits, one space fewer before it:
//   "  virt1ch1_27  123   [4]  DE AD BE EF"
//   " (1734876000.123456)  can0       123   [1]  11"
//   "  can0  123  [12]  00 11 22 33 44 55 66 77 88 99 AA BB"
std::string formatConsoleLine(std::string_view time, std::string_view net, std::size_t netWidth,
                              const Frame& frame, bool indentStandard);

// The notice for frames the driver lost before a frame: "12 frames lost on NET before the next
// frame"; 255 is what the driver reports for 255 or more.
std::string formatLostNotice(std::string_view net, uint8_t lost);

}  // namespace velcan
