// The driver's timers and a channel's time-outs.
#include <chrono>
#include <thread>

#include "session.h"

namespace Vel::Conformance {
namespace {

// The synchronised timer counts microseconds since the driver's start, whose time the system
// time gives beside the clock's present; both read the driver's clock.
TEST(Timers, TheSyncTimerAndTheSystemTimeReadOneClock) {
  auto a = openChannel();
  auto b = openChannel();
  uint32_t timer = 0;
  int64_t counter = 0;
  ASSERT_EQ(a->CanGetSyncTimer(&timer, &counter), CAN_SUCCESS);
  EXPECT_EQ(timer, static_cast<uint32_t>(counter)) << "the timer is the counter's low word";

  uint64_t current = 0;
  uint64_t start = 0;
  const uint64_t clockBefore = driver().systemClockMicros();
  ASSERT_EQ(a->CanGetSystemTime(&current, &start), CAN_SUCCESS);
  const uint64_t clockAfter = driver().systemClockMicros();
  EXPECT_GE(current, clockBefore);
  EXPECT_LE(current, clockAfter);
  EXPECT_GE(current - start, static_cast<uint64_t>(counter)) << "the start is the timer's zero";
  EXPECT_LT(current - start, static_cast<uint64_t>(counter) + 10'000'000);

  ASSERT_EQ(a->CanSend(message(1)), CAN_SUCCESS);
  CCMSG m;
  ASSERT_EQ(b->CanRead(m), CAN_SUCCESS);
  EXPECT_EQ(m.get_Tstamp(), 0U) << "the library leaves time stamps to the application";
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  uint32_t sinceLast = 0;
  ASSERT_EQ(b->CanGetDiffTimeLastFrame(&sinceLast), CAN_SUCCESS);
  EXPECT_GE(sinceLast, 30'000U);
  EXPECT_LT(sinceLast, 10'000'000U);
}

TEST(TimeOuts, ReadBackAsSet) {
  auto a = openChannel({.txTimeoutMs = 123, .rxTimeoutMs = 456});
  uint32_t value = 0;
  ASSERT_EQ(a->CanGetTimeout(TIMEOUT_TYPE_RX, &value), CAN_SUCCESS);
  EXPECT_EQ(value, 456U);
  ASSERT_EQ(a->CanGetTimeout(TIMEOUT_TYPE_TX, &value), CAN_SUCCESS);
  EXPECT_EQ(value, 123U);
  ASSERT_EQ(a->CanSetTxTimeout(77), CAN_SUCCESS);
  ASSERT_EQ(a->CanGetTimeout(TIMEOUT_TYPE_TX, &value), CAN_SUCCESS);
  EXPECT_EQ(value, 77U);
  ASSERT_EQ(a->CanSetTimeout(TIMEOUT_TYPE_RX, 88), CAN_SUCCESS);
  ASSERT_EQ(a->CanGetTimeout(TIMEOUT_TYPE_RX, &value), CAN_SUCCESS);
  EXPECT_EQ(value, 88U);
}

// The library turns every time-out kind other than receive into transmit before the driver
// sees it, so kind 7 is the transmit time-out, as the library's rules have it.
TEST(TimeOuts, AKindOutsideTheListIsTheTransmitTimeOut) {
  auto a = openChannel({.txTimeoutMs = 123, .rxTimeoutMs = 456});
  const auto seven = static_cast<eTimeoutTypes>(7);
  ASSERT_EQ(a->CanSetTimeout(seven, 55), CAN_SUCCESS);
  uint32_t value = 0;
  ASSERT_EQ(a->CanGetTimeout(TIMEOUT_TYPE_TX, &value), CAN_SUCCESS);
  EXPECT_EQ(value, 55U);
  ASSERT_EQ(a->CanGetTimeout(seven, &value), CAN_SUCCESS);
  EXPECT_EQ(value, 55U);
  ASSERT_EQ(a->CanGetTimeout(TIMEOUT_TYPE_RX, &value), CAN_SUCCESS);
  EXPECT_EQ(value, 456U) << "the receive time-out stays";
}

}  // namespace
}  // namespace Vel::Conformance
