#pragma once

#include <cstdint>

// The one clock of the bus: CLOCK_MONOTONIC, which every process of the machine shares, so
// time stamps taken in different processes can be compared directly.
namespace Vel::Sim {

uint64_t monotonicMicros();

// Sleeps until the clock reaches the given time; returns at once when it already has.
void sleepUntilMicros(uint64_t wakeAt);

}  // namespace Vel::Sim
