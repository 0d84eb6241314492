#include "frame_time.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

#include "errors.h"
#include "text.h"

namespace velcan {
namespace {

constexpr uint64_t kMicrosPerSecond = 1000000;
std::string formatInterval(uint64_t micros) {
  std::array<char, 40> text{};
  std::snprintf(text.data(), text.size(), "%03" PRIu64 ".%06" PRIu64, micros / kMicrosPerSecond,
                micros % kMicrosPerSecond);
  return text.data();
}

}  // namespace

TimeMode parseTimeMode(std::string_view text) {
  struct Name {
    std::string_view longName;
    std::string_view shortName;
    TimeMode mode;
  };
  static constexpr std::array kNames{
      Name{"none", "n", TimeMode::None},
      Name{"absolute", "a", TimeMode::Absolute},
      Name{"delta", "d", TimeMode::Delta},
      Name{"zero", "z", TimeMode::Zero},
  };
  for (const auto& name : kNames) {
    if (equalsIgnoringCase(text, name.longName) || equalsIgnoringCase(text, name.shortName)) {
      return name.mode;
    }
  }
  throw ArgumentError("unknown time-stamp mode '" + std::string(text) +
                      "': give absolute, delta, zero or none");
}

FrameTime FrameClock::place(uint64_t wallMicros, uint64_t steadyMicros) {
  if (!m_started) {
    m_started = true;
    m_firstSteady = steadyMicros;
    m_lastSteady = steadyMicros;
  }
  // A reading from before the previous one would be a caller's mistake; it counts as no time.
  steadyMicros = std::max(steadyMicros, m_lastSteady);
  FrameTime time;
  time.wallMicros = wallMicros;
  time.sinceFirst = steadyMicros - m_firstSteady;
  time.sincePrevious = steadyMicros - m_lastSteady;
  m_lastSteady = steadyMicros;
  return time;
}

std::string formatTimePrefix(TimeMode mode, const FrameTime& time) {
  switch (mode) {
    case TimeMode::None:
      return "";
    case TimeMode::Absolute:
      return "(" + formatLogSeconds(time.wallMicros) + ") ";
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

}  // namespace velcan
