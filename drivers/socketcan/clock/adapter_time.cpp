#include "clock/adapter_time.h"

#include <algorithm>

namespace Vel::SocketCan {

uint64_t AdapterTime::toSystem(uint64_t adapterNanos, uint64_t softwareNanos) {
  const int64_t offset = static_cast<int64_t>(softwareNanos - adapterNanos);
  if (!started_ || softwareNanos - windowStart_ >= kWindowNanos) {
    if (started_) {
      previousMin_ = windowMin_;
      previousKnown_ = true;
    }
    started_ = true;
    windowStart_ = softwareNanos;
    windowMin_ = offset;
  } else {
    windowMin_ = std::min(windowMin_, offset);
  }
  // The last window's estimate is the better one until this window has seen as many frames, but
  // a smaller offset seen now is surely closer: an estimate never puts a frame after its
  // software stamp.
  const int64_t estimate = previousKnown_ ? std::min(previousMin_, windowMin_) : windowMin_;
  return adapterNanos + static_cast<uint64_t>(estimate);
}

}  // namespace Vel::SocketCan
