#include "clock/adapter_time.h"

#include <gtest/gtest.h>

namespace Vel::SocketCan {
namespace {

constexpr uint64_t kSecond = 1'000'000'000;
constexpr uint64_t kOffset = 1'700'000'000 * kSecond;  // the adapter counts from its power-on

// Each frame's software stamp comes `delay` after its adapter stamp (plus the clocks' offset).
uint64_t map(AdapterTime& time, uint64_t adapter, uint64_t delay) {
  return time.toSystem(adapter, adapter + kOffset + delay);
}

TEST(AdapterTime, TheSmallestDelayStandsForTheOffset) {
  AdapterTime time;
  EXPECT_EQ(map(time, 1000, 50'000), 1000 + kOffset + 50'000) << "the first frame has only itself";
  EXPECT_EQ(map(time, 2000, 20'000), 2000 + kOffset + 20'000);
  EXPECT_EQ(map(time, 3000, 90'000), 3000 + kOffset + 20'000)
      << "a late software stamp does not move the frame: the adapter's spacing stays";
}

TEST(AdapterTime, NeverLaterThanTheSoftwareStamp) {
  AdapterTime time;
  for (uint64_t i = 0; i < 5000; ++i) {
    const uint64_t adapter = i * 1'000'000;
    const uint64_t delay = 10'000 + (i * 7919 % 100'000);
    EXPECT_LE(map(time, adapter, delay), adapter + kOffset + delay);
  }
}

TEST(AdapterTime, FollowsTheClocksDriftWindowByWindow) {
  AdapterTime time;
  // The adapter's clock runs 100 ppm slow: the offset grows by 100 us a second.
  uint64_t mapped = 0;
  uint64_t truth = 0;
  for (uint64_t ms = 0; ms < 5000; ++ms) {
    const uint64_t system = ms * 1'000'000;
    const uint64_t adapter = system - system / 10'000;
    mapped = time.toSystem(adapter, system + kOffset + 5'000);
    truth = system + kOffset;
  }
  const uint64_t error = mapped > truth ? mapped - truth : truth - mapped;
  EXPECT_LT(error, 250'000U) << "within two windows' drift of the truth";
}

}  // namespace
}  // namespace Vel::SocketCan
