#include "clock.h"

#include <cerrno>
#include <ctime>

namespace Vel::Sim {

namespace {
constexpr uint64_t kMicrosPerSecond = 1'000'000;
constexpr uint64_t kNanosPerMicro = 1'000;
}  // namespace

uint64_t monotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * kMicrosPerSecond +
         static_cast<uint64_t>(now.tv_nsec) / kNanosPerMicro;
}

void sleepUntilMicros(uint64_t wakeAt) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(wakeAt / kMicrosPerSecond);
  until.tv_nsec = static_cast<long>((wakeAt % kMicrosPerSecond) * kNanosPerMicro);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace Vel::Sim
