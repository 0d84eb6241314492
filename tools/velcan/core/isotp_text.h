#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The texts of velcan isotp: messages as isotpsend reads them and isotprecv writes them, and
// frames as isotpdump shows them.
namespace velcan {

// A message as isotpsend reads it: hex values of one or two digits separated by white space
// ("11 22 33", "1 a ff"), to the end of the stream. At most maxBytes; source names the stream in
// messages. Anything else is an ArgumentError naming the line and column.
std::vector<uint8_t> readIsoTpMessage(std::FILE* stream, std::string_view source,
                                      std::size_t maxBytes);

// A message as isotprecv writes it: each byte in upper-case hex followed by a space, then the
// line end ("11 22 33 \n").
std::string formatIsoTpMessage(std::span<const uint8_t> bytes);

// How isotpdump shows a frame of the net.
struct IsoTpDumpStyle {
  bool addressByte = false;  // -x: byte 0 is an address, shown as {XX} after the identifier
  bool ascii = false;        // -a: the data bytes as characters too
};

// One frame's line as isotpdump writes it, without the time stamp and the line end:
// " vcan0  7E0  [8]  [FF] ln: 30   data: 01 02 03 04 05 06 ".
std::string formatIsoTpFrame(std::string_view interface, uint32_t id, bool extended,
                             std::span<const uint8_t> data, bool fd, const IsoTpDumpStyle& style);

// isotpdump's -t forms: 'a' absolute, 'd' delta, 'z' since the first frame, 'A' absolute with
// the date (local time); the stamp with its parentheses and the space after it.
std::string formatIsoTpStamp(char form, uint64_t micros, uint64_t previousMicros,
                             uint64_t firstMicros);

}  // namespace velcan
