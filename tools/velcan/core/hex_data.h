#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace velcan {

// The HEX argument of kline send and eeprom write. The kernel takes at most 128 KiB in one
// argument, fewer hex digits than either command may send, so the bytes may also come from a
// file: "@FILE" reads FILE, "@-" standard input; anything else is the bytes themselves, as
// parseHexBytes reads them. At most maxBytes; "what" names the data in messages ("K-Line data").
// A file that cannot be read is a ToolError naming it and the system's reason; bad contents are
// an ArgumentError naming the file and the line and column.
std::vector<uint8_t> parseHexData(std::string_view argument, std::size_t maxBytes,
                                  std::string_view what);

// The bytes of a stream of hex pairs, which may be separated by '.', spaces, tabs or line ends
// but not cut in two; source names the stream in messages. Reads to the end of the stream, or
// stops at the first error.
std::vector<uint8_t> readHexBytes(std::FILE* stream, std::string_view source, std::size_t maxBytes,
                                  std::string_view what);

}  // namespace velcan
