#include "wait.h"

#include <ctime>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#endif

namespace Vel::Sim {

namespace {

constexpr uint64_t kMicrosPerSecond = 1'000'000;
constexpr uint64_t kNanosPerMicro = 1'000;

timespec relative(uint64_t timeoutUs) {
  timespec span{};
  span.tv_sec = static_cast<time_t>(timeoutUs / kMicrosPerSecond);
  span.tv_nsec = static_cast<long>((timeoutUs % kMicrosPerSecond) * kNanosPerMicro);
  return span;
}

}  // namespace

#if defined(__linux__)

namespace {
uint32_t* futexAddress(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }
}  // namespace

// Not FUTEX_PRIVATE_FLAG: the word is shared with other processes.
void waitWhileEqual(std::atomic<uint32_t>& word, uint32_t expected, uint64_t timeoutUs) {
  if (timeoutUs == kWaitForever) {
    syscall(SYS_futex, futexAddress(word), FUTEX_WAIT, expected, nullptr, nullptr, 0);
    return;
  }
  const timespec span = relative(timeoutUs);
  syscall(SYS_futex, futexAddress(word), FUTEX_WAIT, expected, &span, nullptr, 0);
}

void wakeAllWaiters(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, futexAddress(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

#else

namespace {
constexpr uint64_t kPollMicros = 200;
}  // namespace

void waitWhileEqual(std::atomic<uint32_t>& word, uint32_t expected, uint64_t timeoutUs) {
  if (word.load(std::memory_order_acquire) != expected) {
    return;
  }
  const timespec span = relative(timeoutUs < kPollMicros ? timeoutUs : kPollMicros);
  nanosleep(&span, nullptr);
}

void wakeAllWaiters(std::atomic<uint32_t>&) {}

#endif

}  // namespace Vel::Sim
