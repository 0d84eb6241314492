#pragma once

#include <string>
#include <string_view>

#include "frame.h"

namespace velcan {

// The compact notation of the Linux CAN utilities: "123#DEADBEEF", "1ABCDEF0#01.02", "7FF#R",
// "123#R4", "000#". Three hex digits make a standard identifier, eight an extended one.
Frame parseFrame(std::string_view text);

// The identifier as the notation writes it: 3 hex digits for a standard identifier, 8 for an
// extended one and for a standard one that does not fit 11 bits (so that no bit goes unseen).
std::string formatId(const Frame& frame);

// The same notation without separators, as log files carry it.
std::string formatFrame(const Frame& frame);

}  // namespace velcan
