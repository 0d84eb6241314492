#include <gtest/gtest.h>

#include <cstdint>

#include "core/arrival_clock.h"

namespace velcan {
namespace {

constexpr uint64_t kTurn = uint64_t{1} << 32;  // the stamp's range in microseconds

// Bus and steady clock 10 s apart; the wall clock at 1734876000 s at the moment of the sync.
constexpr ClockSync kSync{1734876000000000, 20000000, 10000000};

TEST(ArrivalClock, PlacesAStampOnTheWallClockByItsDistanceFromTheSync) {
  const ArrivalClock clock(kSync);
  // A frame that arrived 250 us after the sync, read 1 ms after it.
  const uint64_t bus = clock.busMicros(10000250, 20001000);
  EXPECT_EQ(bus, 10000250U);
  EXPECT_EQ(clock.wallMicros(bus), 1734876000000250U);
  // One that arrived before the sync (waiting in the queue) lies before its wall time.
  EXPECT_EQ(clock.wallMicros(clock.busMicros(9999000, 20000010)), 1734875999999000U);
}

TEST(ArrivalClock, ExtendsAStampPastItsWrapBySteadyTime) {
  const ArrivalClock clock(kSync);
  // Read 2.5 turns of the stamp after the sync: the stamp's low 32 bits are of that turn.
  const uint64_t arrival = 10000000 + 5 * kTurn / 2;
  const uint64_t steady = 20000000 + 5 * kTurn / 2 + 700;
  EXPECT_EQ(clock.busMicros(static_cast<uint32_t>(arrival), steady), arrival);
  // A stamp just below a wrap, read just after it.
  const uint64_t beforeWrap = 3 * kTurn - 5;
  EXPECT_EQ(clock.busMicros(static_cast<uint32_t>(beforeWrap), beforeWrap + 10000000 + 20),
            beforeWrap);
  // A stamp just past a wrap, read with a steady clock that runs a little behind the bus's.
  const uint64_t afterWrap = 3 * kTurn + 5;
  EXPECT_EQ(clock.busMicros(static_cast<uint32_t>(afterWrap), afterWrap + 10000000 - 40),
            afterWrap);
}

TEST(ArrivalClock, NeverGoesBelowZero) {
  const ArrivalClock young({500, 100, 200});
  // A stamp from "before" the bus's start (a driver's garbage) does not wrap around.
  EXPECT_EQ(young.busMicros(0xFFFFFF00u, 100), 0U);
  const ArrivalClock early({100, 5000, 5000});
  EXPECT_EQ(early.wallMicros(0), 0U);
}

}  // namespace
}  // namespace velcan
