#pragma once

#include <cstdint>

#include "kit/status.h"

// canRead, canReadNoWait and canBreakcanRead, written once for every driver: the loop that takes
// frames, waits for more, keeps the receive time-out and ends at a break. Each driver fills in
// where the frames come from and how it waits (a ReadSource).
namespace Vel::Kit {

inline constexpr uint64_t kNoDeadline = UINT64_MAX;
inline constexpr uint64_t kMicrosPerMilli = 1'000;

// Time-outs are milliseconds; negative ones (from 2^31 on, as callers pass them) have no limit.
inline uint64_t deadlineAfter(uint64_t nowUs, int32_t timeoutMs) {
  return timeoutMs < 0 ? kNoDeadline : nowUs + static_cast<uint64_t>(timeoutMs) * kMicrosPerMilli;
}

// How a break reaches the reads of one handle. Plain words, so that a driver may keep them in
// memory that several processes share; the driver's lock of the handle guards them.
struct ReadBreaks {
  uint32_t waiting;  // reads of the handle that wait now
  uint32_t seq;      // bumped to end them
  uint32_t pending;  // a break that found no read waiting ends the next read that would wait
};
static_assert(sizeof(ReadBreaks) == 12);

// canBreakcanRead: ends the reads that wait now, or else the next one that would wait. The
// caller then wakes the handle's waiters, so that they see it.
inline void breakReads(ReadBreaks& breaks) {
  if (breaks.waiting > 0) {
    ++breaks.seq;
  } else {
    breaks.pending = 1;
  }
}

// One read of `source`, with the driver's hold on the handle: takes what has come; if nothing
// has and the read may wait, waits for a change until the receive time-out, which starts at the
// first look that found nothing, and looks again. A break ends a waiting read with
// CAN_RX_TIMEOUT. The source gives:
//   int32_t take()         the frames it delivered (above 0), none (0), or a failing status
//   uint64_t now()         microseconds on the clock that the source's waits go by
//   int32_t mayWait()      CAN_SUCCESS, or why the read cannot wait (its net is gone)
//   int32_t wait(uint64_t now, uint64_t deadline)
//                          gives the handle up until something changes or the deadline
//                          (kNoDeadline: none) has passed, and takes it again: CAN_SUCCESS, or
//                          why the read ends there (the handle was closed meanwhile)
// `breaks` must stay where it is across the waits. Answers CAN_SUCCESS once the source
// delivered frames, and otherwise why not.
template <typename Source>
int32_t receiveLoop(Source& source, ReadBreaks& breaks, bool mayWait, int32_t timeoutMs) {
  bool mayStillWait = mayWait;
  if (mayWait && breaks.pending != 0) {
    breaks.pending = 0;
    mayStillWait = false;
  }
  const uint32_t breakSeen = breaks.seq;
  uint64_t deadline = 0;
  bool deadlineSet = false;
  for (;;) {
    const int32_t taken = source.take();
    if (taken > 0) {
      return CAN_SUCCESS;
    }
    if (taken < 0) {
      return taken;
    }
    if (!mayStillWait) {
      return CAN_RX_TIMEOUT;
    }
    const uint64_t now = source.now();
    if (!deadlineSet) {
      deadline = deadlineAfter(now, timeoutMs);
      deadlineSet = true;
    }
    if (now >= deadline) {
      return CAN_RX_TIMEOUT;
    }
    if (const int32_t status = source.mayWait(); status != CAN_SUCCESS) {
      return status;
    }
    ++breaks.waiting;
    if (const int32_t status = source.wait(now, deadline); status != CAN_SUCCESS) {
      return status;
    }
    --breaks.waiting;
    if (breaks.seq != breakSeen) {
      return CAN_RX_TIMEOUT;
    }
  }
}

}  // namespace Vel::Kit
