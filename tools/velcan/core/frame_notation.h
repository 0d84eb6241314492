#pragma once

#include <string>
#include <string_view>

#include "frame.h"

namespace velcan {

// The compact notation of the Linux CAN utilities: "123#DEADBEEF", "1ABCDEF0#01.02", "7FF#R",
// "123#R4", "000#". Three hex digits make a standard identifier, eight an extended one.
// An FD frame is ID##FLAGSDATA: one hex digit of flags (bit 0 BRS, bit 1 ESI, the others
// ignored), then 0 to 64 bytes, padded with zero bytes to the next FD length as cansend pads:
// "123##1DEADBEEF" (BRS, 4 bytes), "1ABCDEF0##0" (no data), "123##0" + 9 bytes gives 12 bytes.
Frame parseFrame(std::string_view text);

// The identifier as the notation writes it: 3 hex digits for a standard identifier, 8 for an
// extended one and for a standard one that does not fit 11 bits (so that no bit goes unseen).
std::string formatId(const Frame& frame);

// The same notation without separators, as log files carry it; an FD frame's flags digit is
// 0 to 3.
std::string formatFrame(const Frame& frame);

}  // namespace velcan
