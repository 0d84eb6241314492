#pragma once

#include <cstdint>

namespace velcan {

// When each frame of a replayed log goes out, by a monotonic clock in microseconds: with the
// gaps the log recorded, with a fixed gap, or each as soon as the one before it.
class ReplayTiming {
 public:
  enum class Mode { Recorded, FixedGap, AsFast };

  static ReplayTiming recorded() { return ReplayTiming(Mode::Recorded, 0); }
  static ReplayTiming fixedGap(uint64_t gapMicros) {
    return ReplayTiming(Mode::FixedGap, gapMicros);
  }
  static ReplayTiming asFast() { return ReplayTiming(Mode::AsFast, 0); }

  // A new pass over the log: its first frame is due when asked for, and the times of the
  // others count from it.
  void startPass() { m_started = false; }

  // When the frame logged at `logged` (the log's microseconds) is due, asked at `now`. The
  // first frame of a pass is due at once; a frame logged before the one ahead of it (a log
  // put together from others) is due with it. Frames are asked for in the log's order.
  uint64_t due(uint64_t logged, uint64_t now);

  // With the recorded gaps: a gap of more than `micros` in the log (a capture left running, or
  // logs put one after the other) is skipped, and the frame after it is due at once, as
  // canplayer's -s does. 0 keeps every gap.
  void skipGapsOver(uint64_t micros) { m_skipGap = micros; }

  // Time that does not count, such as opening a net between two frames: every later frame
  // is due that much later.
  void pause(uint64_t micros) {
    m_base += micros;
    m_previousDue += micros;
  }

 private:
  ReplayTiming(Mode mode, uint64_t gap) : m_mode(mode), m_gap(gap) {}

  Mode m_mode;
  uint64_t m_gap;
  uint64_t m_skipGap = 0;
  bool m_started = false;
  uint64_t m_base = 0;          // when the pass's first frame was due
  uint64_t m_firstLogged = 0;   // its time in the log
  uint64_t m_latestLogged = 0;  // the latest log time of the pass so far
  uint64_t m_previousDue = 0;
};

}  // namespace velcan
