#pragma once

#include <cstdint>

// An adapter's own receive time stamps, put on the system clock. An adapter counts on a clock of
// its own, so its stamps are precise to one another but not on the system clock; each frame also
// has the kernel's software stamp, taken a little later on the system clock. The difference
// software - adapter is the clocks' offset plus a delay that only ever adds, so its smallest value
// over a window is the best estimate of the offset; the window is renewed so that the estimate
// follows the clocks' drift.
namespace Vel::SocketCan {

class AdapterTime {
 public:
  // The window after which the offset is measured afresh, in nanoseconds of the system clock.
  static constexpr uint64_t kWindowNanos = 1'000'000'000;

  // The adapter's stamp of a frame on the system clock, in nanoseconds; never later than the
  // frame's software stamp.
  uint64_t toSystem(uint64_t adapterNanos, uint64_t softwareNanos);

 private:
  bool started_ = false;
  bool previousKnown_ = false;
  int64_t previousMin_ = 0;  // the smallest offset of the last full window
  int64_t windowMin_ = 0;
  uint64_t windowStart_ = 0;
};

}  // namespace Vel::SocketCan
