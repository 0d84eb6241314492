#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velcan {

// How console lines show time: not at all, as wall-clock time, as the time since the previous
// frame, or as the time since the first frame.
enum class TimeMode { None, Absolute, Delta, Zero };

// "none", "absolute", "delta", "zero", or their first letters.
TimeMode parseTimeMode(std::string_view text);

// Where one frame lies in time, in microseconds.
struct FrameTime {
  uint64_t wallMicros = 0;     // since the Unix epoch
  uint64_t sinceFirst = 0;     // since the first frame placed
  uint64_t sincePrevious = 0;  // since the frame placed before
};

// Places frames in time by the host's clocks at the moment their read returned: the library
// hands on none of the driver's time stamps (a received message keeps the Tstamp it had). The
// wall clock gives the absolute time; the intervals come from the steady clock, so that a wall
// clock set back meanwhile makes no negative interval. Frames read in one batch share a time.
class FrameClock {
 public:
  // Frames must be placed in the order they are shown, with readings that never go back.
  FrameTime place(uint64_t wallMicros, uint64_t steadyMicros);

 private:
  bool m_started = false;
  uint64_t m_firstSteady = 0;
  uint64_t m_lastSteady = 0;
};

// The prefix of a console line, "(1734876000.123456) " or "(000.000123) ", or "" for None.
std::string formatTimePrefix(TimeMode mode, const FrameTime& time);

// Seconds and microseconds as the log format writes them: 10 digits, a point, 6 digits.
std::string formatLogSeconds(uint64_t wallMicros);

}  // namespace velcan
