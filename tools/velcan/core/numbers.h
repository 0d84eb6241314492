#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velcan {

// A whole number in decimal, or in hex after 0x, no larger than max. "what" names the value in
// the error message.
uint64_t parseUnsigned(std::string_view text, uint64_t max, std::string_view what);

// Milliseconds as a decimal number with at most three digits after a point ("4", "0.5",
// "12.125"), in microseconds; at most an hour.
uint64_t parseMillisAsMicros(std::string_view text, std::string_view what);

// A hex number with or without 0x, no larger than max (identifiers, masks, patterns).
uint64_t parseHex(std::string_view text, uint64_t max, std::string_view what);

// Bytes as hex pairs, optionally separated by '.' (as in the frame notation) or ' ':
// "DEADBEEF", "DE.AD.BE.EF", "de ad be ef". At most maxBytes of them.
std::vector<uint8_t> parseHexBytes(std::string_view text, std::size_t maxBytes,
                                   std::string_view what);

// Upper-case hex pairs, with the separator between them unless it is '\0'.
std::string formatHexBytes(std::span<const uint8_t> bytes, char separator);

// A number in upper-case hex without prefix or padding: 0x1AB gives "1AB".
std::string formatHexNumber(uint64_t value);

// A hex dump, 16 bytes a line, each line led by the address of its first byte in 8 hex digits:
// "00000010  DE AD BE EF\n".
std::string formatHexDump(uint32_t firstAddress, std::span<const uint8_t> bytes);

}  // namespace velcan
