#include "replay_timing.h"

#include <algorithm>

namespace velcan {

uint64_t ReplayTiming::due(uint64_t logged, uint64_t now) {
  if (!m_started) {
    m_started = true;
    m_base = now;
    m_firstLogged = logged;
    m_latestLogged = logged;
    m_previousDue = now;
    return now;
  }
  uint64_t at = now;
  switch (m_mode) {
    case Mode::Recorded:
      if (m_skipGap != 0 && logged > m_latestLogged && logged - m_latestLogged > m_skipGap) {
        // The pass goes on from this frame, as if it were the first.
        m_base = now;
        m_firstLogged = logged;
      }
      m_latestLogged = std::max(m_latestLogged, logged);
      at = m_base + (m_latestLogged - m_firstLogged);
      break;
    case Mode::FixedGap:
      // From when the frame before was due, so that the rate holds whatever each send takes.
      at = m_previousDue + m_gap;
      break;
    case Mode::AsFast:
      at = now;
      break;
  }
  m_previousDue = at;
  return at;
}

}  // namespace velcan
