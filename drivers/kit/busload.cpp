#include "kit/busload.h"

#include <algorithm>

#include "kit/frame_bits.h"

namespace Vel::Kit {

namespace {

constexpr uint64_t kNanosPerMicro = 1'000;
constexpr uint64_t kFullLoad = 10'000;

uint32_t delta(uint64_t now, uint64_t then) { return static_cast<uint32_t>(now - then); }

}  // namespace

void addToLoad(LoadTotals& totals, const st_canmsg& frame, uint64_t busyNanos) {
  if (frame.extended != 0) {
    ++totals.extendedFrames;
    totals.extendedBytes += dataBytesOf(frame);
  } else {
    ++totals.standardFrames;
    totals.standardBytes += dataBytesOf(frame);
  }
  totals.busyNanos += busyNanos;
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
