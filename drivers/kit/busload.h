#pragma once

#include <cstdint>

#include "abi/st_busload.h"
#include "abi/st_canmsg.h"
#include "abi/st_canmsgfd.h"

// Bus load: running totals of what a net carried, and per reader a window that starts at its
// previous reading. The load is the share of the window during which the wire was busy, each
// frame counting its wire time (frame_bits.h) at the rate it was sent with.
namespace Vel::Kit {

struct LoadTotals {
  uint64_t standardFrames;
  uint64_t standardBytes;
  uint64_t extendedFrames;
  uint64_t extendedBytes;
  uint64_t busyNanos;
};

struct LoadWindow {
  LoadTotals start;
  uint64_t startUs;
};

void addToLoad(LoadTotals& totals, const st_canmsg& frame, uint64_t busyNanos);
// An FD frame counts its padded FD length of data bytes (fd_frame_bits.h).
void addToLoad(LoadTotals& totals, const st_canmsgfd& frame, uint64_t busyNanos);

void startWindow(LoadWindow& window, const LoadTotals& totals, uint64_t nowUs);

// The window from its start to now: its length and the time of the reading, both in
// microseconds, the counts, and the load in hundredths of a per cent (at most 10000). The next
// window starts now.
st_busload closeWindow(LoadWindow& window, const LoadTotals& totals, uint64_t nowUs);

}  // namespace Vel::Kit
