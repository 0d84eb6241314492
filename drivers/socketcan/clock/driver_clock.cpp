#include "clock/driver_clock.h"

#include <time.h>

namespace Vel::SocketCan {

namespace {

constexpr uint64_t kNanosPerMicro = 1'000;
constexpr uint64_t kMicrosPerSecond = 1'000'000;
constexpr uint64_t kMicrosPerMilli = 1'000;

uint64_t microsOf(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<uint64_t>(now.tv_sec) * kMicrosPerSecond +
         static_cast<uint64_t>(now.tv_nsec) / kNanosPerMicro;
}

}  // namespace

uint64_t systemMicros() { return microsOf(CLOCK_REALTIME); }

uint64_t startMicros() {
  static const uint64_t start = systemMicros();
  return start;
}

uint64_t driverMicros() {
  const uint64_t start = startMicros();
  const uint64_t now = systemMicros();
  return now > start ? now - start : 0;
}

uint64_t driverMicrosOf(uint64_t systemNanos) {
  const uint64_t micros = systemNanos / kNanosPerMicro;
  const uint64_t start = startMicros();
  return micros > start ? micros - start : 0;
}

uint64_t monotonicMicros() { return microsOf(CLOCK_MONOTONIC); }

uint64_t deadlineAfter(int32_t timeoutMs) {
  if (timeoutMs < 0) {
    return kNoDeadline;
  }
  return monotonicMicros() + static_cast<uint64_t>(timeoutMs) * kMicrosPerMilli;
}

}  // namespace Vel::SocketCan
