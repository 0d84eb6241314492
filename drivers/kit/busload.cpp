#include "kit/busload.h"

#include <algorithm>

#include "kit/fd_frame_bits.h"
#include "kit/frame_bits.h"

namespace Vel::Kit {

namespace {

constexpr uint64_t kNanosPerMicro = 1'000;
constexpr uint64_t kFullLoad = 10'000;

uint32_t delta(uint64_t now, uint64_t then) { return static_cast<uint32_t>(now - then); }

void addFrame(LoadTotals& totals, bool extended, uint32_t bytes, uint64_t busyNanos) {
  if (extended) {
    ++totals.extendedFrames;
    totals.extendedBytes += bytes;
  } else {
    ++totals.standardFrames;
    totals.standardBytes += bytes;
  }
  totals.busyNanos += busyNanos;
}

}  // namespace

void addToLoad(LoadTotals& totals, const st_canmsg& frame, uint64_t busyNanos) {
  addFrame(totals, frame.extended != 0, dataBytesOf(frame), busyNanos);
}

void addToLoad(LoadTotals& totals, const st_canmsgfd& frame, uint64_t busyNanos) {
  addFrame(totals, (frame.flags & e_CANFD_EXTENDED) != 0, fdDataBytesOf(frame), busyNanos);
}

void startWindow(LoadWindow& window, const LoadTotals& totals, uint64_t nowUs) {
  window.start = totals;
  window.startUs = nowUs;
}

st_busload closeWindow(LoadWindow& window, const LoadTotals& totals, uint64_t nowUs) {
  const uint64_t intervalUs = nowUs > window.startUs ? nowUs - window.startUs : 0;
  const uint64_t busy = totals.busyNanos - window.start.busyNanos;
  st_busload record{};
  record.intervall = static_cast<uint32_t>(intervalUs);
  record.standardFrameCounter = delta(totals.standardFrames, window.start.standardFrames);
  record.standardFrameByteCounter = delta(totals.standardBytes, window.start.standardBytes);
  record.extendedFrameCounter = delta(totals.extendedFrames, window.start.extendedFrames);
  record.extendedFrameByteCounter = delta(totals.extendedBytes, window.start.extendedBytes);
  record.objectTime = static_cast<double>(nowUs);
  if (intervalUs > 0) {
    const uint64_t intervalNanos = intervalUs * kNanosPerMicro;
    const uint64_t load = (busy * kFullLoad + intervalNanos / 2) / intervalNanos;
    record.load = static_cast<uint32_t>(std::min(load, kFullLoad));
  }
  startWindow(window, totals, nowUs);
  return record;
}

}  // namespace Vel::Kit
