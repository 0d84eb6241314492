#pragma once

#include <cstdint>

#include "abi/st_busload.h"
#include "abi/st_canmsg.h"

// Bus load: running totals of what a net carried, and per reader a window that starts at its
// previous reading. The load is the share of the window during which the wire was busy, each
// frame counting its exact bit length at the rate it was sent with.
namespace Vel::Sim {

struct LoadTotals {
  uint64_t standardFrames;
  uint64_t standardBytes;
  uint64_t extendedFrames;
  uint64_t extendedBytes;
  uint64_t busyNanos;
};

struct LoadWindow {
  LoadTotals start;
  uint64_t startUs;  // bus time
};

// The wire time of `bits` bits, rounded to the nearest nanosecond; 0 at rate 0.
uint64_t busyNanosOf(uint32_t bits, uint32_t bitRate);

// A rate's bit time, worked out once for the frames of one call: at every CAN rate it is a
// whole number of nanoseconds, and a frame's wire time then a product instead of a division.
struct BitTime {
  uint32_t bitRate;
  uint64_t wholeNanos;  // 0 when the bit time is no whole number of nanoseconds
};

BitTime bitTimeOf(uint32_t bitRate);

// The same as busyNanosOf(bits, time.bitRate).
inline uint64_t busyNanosOf(uint32_t bits, const BitTime& time) {
  return time.wholeNanos != 0 ? uint64_t{bits} * time.wholeNanos : busyNanosOf(bits, time.bitRate);
}
void addToLoad(LoadTotals& totals, const st_canmsg& frame, uint64_t busyNanos);

void startWindow(LoadWindow& window, const LoadTotals& totals, uint64_t nowUs);

// The window from its start to now: its length and the bus time of the reading, both in
// microseconds, the counts, and the load in hundredths of a per cent (at most 10000). The next
// window starts now.
st_busload closeWindow(LoadWindow& window, const LoadTotals& totals, uint64_t nowUs);

}  // namespace Vel::Sim
