#pragma once

#include <atomic>
#include <cstdint>

// Waiting across processes on a word in shared memory: a futex on Linux. Other POSIX systems
// get a short sleep instead, which only makes waking less prompt.
namespace Vel::Sim {

inline constexpr uint64_t kWaitForever = UINT64_MAX;

// Sleeps while the word holds `expected`, at most timeoutUs. May return early; callers check
// their condition again.
void waitWhileEqual(std::atomic<uint32_t>& word, uint32_t expected, uint64_t timeoutUs);

void wakeAllWaiters(std::atomic<uint32_t>& word);

}  // namespace Vel::Sim
