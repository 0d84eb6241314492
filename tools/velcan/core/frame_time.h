#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velcan {

// How console lines show time, as candump's -t does: not at all, as wall-clock seconds (a), as
// local date and time (A), as the time since the previous frame (d), or since the first (z).
enum class TimeMode { None, Absolute, Date, Delta, Zero };

// candump's letters "a", "A", "d", "z" (case matters: a and A differ), "n" for none, or the
// words "absolute", "date", "delta", "zero", "none" in any case.
TimeMode parseTimeMode(std::string_view text);

// Where one frame lies in time, in microseconds.
struct FrameTime {
  uint64_t wallMicros = 0;     // since the Unix epoch
  uint64_t sinceFirst = 0;     // since the first frame placed
  uint64_t sincePrevious = 0;  // since the frame placed before
};

// Places frames in time, in the order they are shown: the absolute time as given, the intervals
// from a monotonic reading (the driver's arrival time, or the host's steady clock), so that a
// wall clock set back meanwhile makes no negative interval. A frame whose monotonic reading
// lies before the previous one's (a frame of another net shown after a later one) counts as
// no time since it.
class FrameClock {
 public:
  FrameTime place(uint64_t wallMicros, uint64_t monotonicMicros);

 private:
  bool m_started = false;
  uint64_t m_first = 0;
  uint64_t m_last = 0;
};

// The time part of a console line as candump prints it, with the space after it:
// "(1734876000.123456) ", "(2024-12-22 14:00:00.123456) " (local time), "(000.000123) ";
// "" for None.
std::string formatTimePrefix(TimeMode mode, const FrameTime& time);

// Seconds and microseconds as the log format writes them: 10 digits, a point, 6 digits.
std::string formatLogSeconds(uint64_t wallMicros);

// Local date and time with microseconds, "2024-12-22 14:00:00.123456".
std::string formatLocalDateTime(uint64_t wallMicros);

// The name candump -l gives its log, from the local time: "candump-2024-12-22_140000.log".
std::string generatedLogName(uint64_t wallMicros);

}  // namespace velcan
