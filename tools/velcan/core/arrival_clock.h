#pragma once

#include <cstdint>

namespace velcan {

// One reading of three clocks taken together: the wall clock and the host's steady clock (both
// in microseconds) and the driver's bus time, its clock now less its clock at the bus's start
// as canGetSystemTime gives them.
struct ClockSync {
  uint64_t wallMicros = 0;
  uint64_t steadyMicros = 0;
  uint64_t busMicros = 0;
};

// Places the driver's time stamps of received frames on the wall clock. A stamp holds the low
// 32 bits of the bus time in microseconds, so it wraps about every 71.6 minutes; the host's
// steady clock, which runs alongside the bus's, says which turn a stamp belongs to: the one
// that puts it nearest to the bus time of the moment the frame was read. So a stamp is placed
// right as long as it is read within half a turn (35 minutes) of its arrival.
class ArrivalClock {
 public:
  explicit ArrivalClock(const ClockSync& sync) : m_sync(sync) {}

  // The full bus time of a stamp read when the steady clock showed steadyNow; never below 0.
  uint64_t busMicros(uint32_t stamp, uint64_t steadyNow) const;
  // The wall-clock time of a bus time; never below 0.
  uint64_t wallMicros(uint64_t busMicros) const;

 private:
  ClockSync m_sync;
};

}  // namespace velcan
