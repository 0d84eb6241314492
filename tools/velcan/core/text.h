#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velcan {

// ASCII-only helpers: command-line words and hex digits are plain ASCII, and the C library's
// locale-dependent versions take int and would need casts at every call.
constexpr bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
constexpr char toUpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// The value of a hex digit, or -1.
int hexDigitValue(char c);

// A count with its noun: "1 frame", "2 frames", "0 frames".
std::string countOf(uint64_t n, std::string_view one, std::string_view many);

}  // namespace velcan
