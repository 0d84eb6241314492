#include "log_reader.h"

#include <vector>

#include "errors.h"
#include "frame_notation.h"
#include "numbers.h"
#include "text.h"

namespace velcan {
namespace {

constexpr std::size_t kMicroDigits = 6;
constexpr std::size_t kMaxFractionDigits = 9;
// Far beyond any date, far below what microseconds in 64 bits hold.
constexpr uint64_t kMaxSeconds = 999'999'999'999;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> found;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) {
      ++i;
    }
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) {
      ++i;
    }
    if (i > start) {
      found.push_back(line.substr(start, i - start));
    }
  }
  return found;
}

uint64_t parseStamp(std::string_view text) {
  const auto bad = [&text](std::string_view why) {
    return ArgumentError("time stamp '" + std::string(text) + "' " + std::string(why) +
                         " (expected (SECONDS.MICROS) such as (1734876000.123456))");
  };
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') {
    throw bad("is not in parentheses");
  }
  const std::string_view inner = text.substr(1, text.size() - 2);
  const std::size_t point = inner.find('.');
  if (point == std::string_view::npos || point == 0 || point + 1 == inner.size()) {
    throw bad("has no seconds and fraction");
  }
  const std::string_view fraction = inner.substr(point + 1);
  for (char c : inner.substr(0, point)) {
    if (!isDecimalDigit(c)) {
      throw bad("has seconds that are no number");
    }
  }
  for (char c : fraction) {
    if (!isDecimalDigit(c)) {
      throw bad("has a fraction that is no number");
    }
  }
  if (fraction.size() > kMaxFractionDigits) {
    throw bad("has more than 9 digits after the point");
  }
  uint64_t seconds = 0;
  try {
    seconds = parseUnsigned(inner.substr(0, point), kMaxSeconds, "seconds");
  } catch (const ArgumentError&) {
    throw bad("is too large");
  }
  uint64_t micros = 0;
  for (std::size_t i = 0; i < kMicroDigits; ++i) {
    micros = micros * 10 + (i < fraction.size() ? static_cast<uint64_t>(fraction[i] - '0') : 0);
  }
  return seconds * 1'000'000 + micros;
}

// An error frame as candump logs it: eight hex digits with the error flag, '#' and up to eight
// bytes of its report. Only the flag is looked at; what the report says is of no use to a
// replay that cannot send it.
bool isErrorFrame(std::string_view frame) {
  constexpr std::size_t kDigits = 8;
  constexpr uint32_t kErrorFlag = 0x20000000;
  if (frame.size() <= kDigits || frame[kDigits] != '#') {
    return false;
  }
  uint32_t id = 0;
  for (char c : frame.substr(0, kDigits)) {
    const int digit = hexDigitValue(c);
    if (digit < 0) {
      return false;
    }
    id = id << 4U | static_cast<uint32_t>(digit);
  }
  return (id & kErrorFlag) != 0;
}

}  // namespace

std::optional<LogRecord> parseLogLine(std::string_view line) {
  const std::vector<std::string_view> parts = fields(line);
  if (parts.empty() || parts[0].front() == '#') {
    return std::nullopt;
  }
  const bool directionMark = parts.size() == 4 && (parts[3] == "R" || parts[3] == "T");
  if (parts.size() < 3 || (parts.size() > 3 && !directionMark)) {
    throw ArgumentError("is not '(SECONDS.MICROS) CHANNEL FRAME' (" + std::to_string(parts.size()) +
                        (parts.size() == 1 ? " field)" : " fields)"));
  }
  LogRecord record;
  record.micros = parseStamp(parts[0]);
  record.channel = std::string(parts[1]);
  if (isErrorFrame(parts[2])) {
    record.errorFrame = true;
    return record;
  }
  record.frame = parseFrame(parts[2]);
  return record;
}

}  // namespace velcan
