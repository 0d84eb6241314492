#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame.h"

namespace velcan {

// One line of a log file in the format of candump -l, without the line end:
// "(1734876000.123456) VIRTUAL_DEVICE_1_CH1 123#DEADBEEF". The channel must be one token.
std::string formatLogLine(uint64_t wallMicros, std::string_view channel, const Frame& frame);

// One console line in the layout of candump, without the line end: the net padded to netWidth,
// the identifier, the length code in brackets and the data bytes, or "remote request":
// "  VIRTUAL_DEVICE_1_CH1  123   [4]  DE AD BE EF".
std::string formatConsoleLine(std::string_view net, std::size_t netWidth, const Frame& frame);

// The notice for frames the driver lost before a frame: "12 frames lost on NET before the next
// frame"; 255 is what the driver reports for 255 or more.
std::string formatLostNotice(std::string_view net, uint8_t lost);

}  // namespace velcan
