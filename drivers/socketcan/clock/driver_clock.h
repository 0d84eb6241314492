#pragma once

#include <cstdint>

// The driver's time. The kernel stamps received frames on the system clock (CLOCK_REALTIME), so
// the driver keeps its time on that clock too: canGetSystemTime gives the clock now and when the
// driver started in this process, and a time stamp or timer counts microseconds since that start.
// Waiting, which must not jump with the clock, measures on CLOCK_MONOTONIC instead.
namespace Vel::SocketCan {

// Microseconds of the system clock since 1970.
uint64_t systemMicros();
// The system clock when this process first asked the driver the time.
uint64_t startMicros();
// Microseconds since startMicros().
uint64_t driverMicros();
// A system-clock time in nanoseconds as driver time, 0 for a time before the start.
uint64_t driverMicrosOf(uint64_t systemNanos);

// CLOCK_MONOTONIC in microseconds, for deadlines.
uint64_t monotonicMicros();
inline constexpr uint64_t kNoDeadline = UINT64_MAX;
// Time-outs are milliseconds; negative ones (from 2^31 on, as callers pass them) have no limit.
uint64_t deadlineAfter(int32_t timeoutMs);

}  // namespace Vel::SocketCan
