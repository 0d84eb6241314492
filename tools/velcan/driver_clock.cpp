#include "driver_clock.h"

#include <cstdint>

#include "core/errors.h"

namespace velcan {

ClockSync syncWithDriver(Channel& channel) {
  constexpr int kReadings = 5;
  ClockSync best;
  uint64_t bestSpan = UINT64_MAX;
  for (int i = 0; i < kReadings; ++i) {
    const uint64_t wallBefore = wallClockMicros();
    const uint64_t steadyBefore = steadyClockMicros();
    uint64_t now = 0;
    uint64_t start = 0;
    check(channel->CanGetSystemTime(&now, &start), "reading the driver's time on " +
                                                       channel.label() +
                                                       " (--host-time stamps frames when read)");
    const uint64_t steadyAfter = steadyClockMicros();
    const uint64_t wallAfter = wallClockMicros();
    const uint64_t span = steadyAfter - steadyBefore;
    if (span < bestSpan && now >= start && wallAfter >= wallBefore) {
      bestSpan = span;
      // The driver read its clock somewhere in between; the middle is off by half the span.
      best = {wallBefore + (wallAfter - wallBefore) / 2, steadyBefore + span / 2, now - start};
    }
  }
  if (bestSpan == UINT64_MAX) {
    throw ToolError("the driver's time on " + channel.label() +
                    " lies before its start, or the wall clock went back while it was read"
                    " (--host-time stamps frames when read)");
  }
  return best;
}

}  // namespace velcan
