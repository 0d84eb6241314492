/*
 * Turns a wrapping 32-bit driver stamp into full bus time and then into wall-clock time, by
 * applying differences to the one ClockSync reading and stopping at 0.
 */
#include "arrival_clock.h"

namespace velcan {
namespace {

// Negating offset + 1 rather than offset avoids overflow at the smallest int64_t. With base 5,
// offset -5 gives 5 - 4 - 1 = 0 and offset -6 is clamped to 0.
uint64_t clampedSum(uint64_t base, int64_t offset) {
  if (offset < 0 && static_cast<uint64_t>(-(offset + 1)) >= base) {
    return 0;
  }
  return offset < 0 ? base - static_cast<uint64_t>(-(offset + 1)) - 1
                    : base + static_cast<uint64_t>(offset);
}

int64_t difference(uint64_t a, uint64_t b) {
  return a >= b ? static_cast<int64_t>(a - b) : -static_cast<int64_t>(b - a);
}

}  // namespace

uint64_t ArrivalClock::busMicros(uint32_t stamp, uint64_t steadyNow) const {
  // If busNow is 2^32 + 10 and the stamp is 2^32 - 4, the 32-bit difference is -14, which puts the
  // frame at 2^32 - 4, in the turn before.
  const uint64_t busNow = clampedSum(m_sync.busMicros, difference(steadyNow, m_sync.steadyMicros));
  // The stamp's distance from the estimate, taken within half a turn either way.
  const auto offset = static_cast<int32_t>(stamp - static_cast<uint32_t>(busNow));
  return clampedSum(busNow, offset);
}

uint64_t ArrivalClock::wallMicros(uint64_t busMicros) const {
  return clampedSum(m_sync.wallMicros, difference(busMicros, m_sync.busMicros));
}

}  // namespace velcan
