#include "text.h"

#include <string>

namespace velcan {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toUpperAscii(a[i]) != toUpperAscii(b[i])) {
      return false;
    }
  }
  return true;
}

int hexDigitValue(char c) {
  if (isDecimalDigit(c)) {
    return c - '0';
  }
  const char upper = toUpperAscii(c);
  if (upper >= 'A' && upper <= 'F') {
    return upper - 'A' + 10;
  }
  return -1;
}

std::string countOf(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace velcan
