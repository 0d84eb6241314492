/*
 * Works out where frames lie in time and writes it as text, splitting microsecond counts into
 * seconds and a six-digit fraction. FrameClock::place keeps the first and the latest monotonic
 * reading and fills a FrameTime, from which formatTimePrefix takes the one field its mode shows.
 * Dates and log names use local time, so their text depends on the host's time zone.
 */
#include "frame_time.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "errors.h"
#include "text.h"

namespace velcan {
namespace {

constexpr uint64_t kMicrosPerSecond = 1000000;

std::string formatInterval(uint64_t micros) {
  std::array<char, 40> text{};
  // 1234567 becomes 001.234567; from 1000 seconds on the first part grows wider and is not cut.
  std::snprintf(text.data(), text.size(), "%03" PRIu64 ".%06" PRIu64, micros / kMicrosPerSecond,
                micros % kMicrosPerSecond);
  return text.data();
}

// The local time of a whole second, by the strftime format given.
std::string formatLocal(uint64_t wallMicros, const char* format) {
  const auto seconds = static_cast<std::time_t>(wallMicros / kMicrosPerSecond);
  std::tm local{};
#ifdef _WIN32
  // The two functions take their arguments in opposite order; both fill the caller's struct
  // instead of a shared static one.
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  std::array<char, 64> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), format, &local);
  // strftime returns 0 when the text does not fit and leaves the buffer unspecified, so the length
  // bounds the string.
  return std::string(text.data(), length);
}

}  // namespace

TimeMode parseTimeMode(std::string_view text) {
  struct Name {
    std::string_view word;
    char letter;
    TimeMode mode;
  };
  static constexpr std::array kNames{
      Name{"none", 'n', TimeMode::None}, Name{"absolute", 'a', TimeMode::Absolute},
      Name{"date", 'A', TimeMode::Date}, Name{"delta", 'd', TimeMode::Delta},
      Name{"zero", 'z', TimeMode::Zero},
  };
  for (const auto& name : kNames) {
    // A single character can match only by letter, as each word is longer.
    if ((text.size() == 1 && text[0] == name.letter) || equalsIgnoringCase(text, name.word)) {
      return name.mode;
    }
  }
  throw ArgumentError("unknown time-stamp mode '" + std::string(text) +
                      "': give a (absolute), A (date), d (delta), z (zero) or n (none)");
}

FrameTime FrameClock::place(uint64_t wallMicros, uint64_t monotonicMicros) {
  // The first frame is its own reference, so both its intervals are 0.
  if (!m_started) {
    m_started = true;
    m_first = monotonicMicros;
    m_last = monotonicMicros;
  }
  // Counted from the latest reading so far, so that the intervals shown add up to the time
  // between the first frame and the latest.
  monotonicMicros = std::max(monotonicMicros, m_last);
  // Readings 100, 250, 200, 300 give sincePrevious 0, 150, 0, 50 and a final sinceFirst of 200,
  // their sum.
  FrameTime time;
  time.wallMicros = wallMicros;
  time.sinceFirst = monotonicMicros - m_first;
  time.sincePrevious = monotonicMicros - m_last;
  m_last = monotonicMicros;
  return time;
}

std::string formatTimePrefix(TimeMode mode, const FrameTime& time) {
  switch (mode) {
    case TimeMode::None:
      return "";
    case TimeMode::Absolute:
      return "(" + formatLogSeconds(time.wallMicros) + ") ";
    case TimeMode::Date:
      return "(" + formatLocalDateTime(time.wallMicros) + ") ";
    case TimeMode::Delta:
      return "(" + formatInterval(time.sincePrevious) + ") ";
    case TimeMode::Zero:
      return "(" + formatInterval(time.sinceFirst) + ") ";
  }
  return "";
}

std::string formatLogSeconds(uint64_t wallMicros) {
  std::array<char, 40> text{};
  std::snprintf(text.data(), text.size(), "%010" PRIu64 ".%06" PRIu64,
                wallMicros / kMicrosPerSecond, wallMicros % kMicrosPerSecond);
  return text.data();
}

std::string formatLocalDateTime(uint64_t wallMicros) {
  std::array<char, 16> micros{};
  // strftime has no field for fractions of a second, so they are formatted apart and appended.
  std::snprintf(micros.data(), micros.size(), ".%06" PRIu64, wallMicros % kMicrosPerSecond);
  return formatLocal(wallMicros, "%Y-%m-%d %H:%M:%S") + micros.data();
}

std::string generatedLogName(uint64_t wallMicros) {
  // The time has no colons, which Windows does not allow in file names. Two names made within the
  // same second are equal.
  return "candump-" + formatLocal(wallMicros, "%Y-%m-%d_%H%M%S") + ".log";
}

}  // namespace velcan
