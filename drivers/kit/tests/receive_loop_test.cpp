#include "kit/receive_loop.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace Vel::Kit {
namespace {

// A driver's side of a read, scripted: what each look at the frames finds, what happens during
// each wait, and a clock that only waits move on.
struct ScriptedSource {
  std::deque<int32_t> looks;  // take()'s answers in turn; nothing more: 0
  std::deque<std::function<int32_t(ScriptedSource&, uint64_t deadline)>> duringWaits;
  uint64_t clock = 1'000;
  int32_t waitRefusal = CAN_SUCCESS;
  ReadBreaks breaks{};

  int takes = 0;
  int clockReads = 0;
  std::vector<uint64_t> waitDeadlines;

  int32_t take() {
    ++takes;
    if (looks.empty()) {
      return 0;
    }
    const int32_t answer = looks.front();
    looks.pop_front();
    return answer;
  }
  uint64_t now() {
    ++clockReads;
    return clock;
  }
  int32_t mayWait() const { return waitRefusal; }
  int32_t wait(uint64_t now, uint64_t deadline) {
    EXPECT_EQ(now, clock) << "a wait is given the time the loop read last";
    EXPECT_EQ(breaks.waiting, 1U) << "a waiting read counts as waiting";
    waitDeadlines.push_back(deadline);
    if (duringWaits.empty()) {
      // Nothing changes: the wait lasts to its deadline.
      EXPECT_NE(deadline, kNoDeadline) << "a wait without deadline that nothing ends";
      clock = deadline;
      return CAN_SUCCESS;
    }
    const auto during = duringWaits.front();
    duringWaits.pop_front();
    return during(*this, deadline);
  }

  int32_t read(bool mayWait, int32_t timeoutMs) {
    return receiveLoop(*this, breaks, mayWait, timeoutMs);
  }
};

// A change after `micros`: what the next look finds is the source's business.
auto changeAfter(uint64_t micros) {
  return [micros](ScriptedSource& source, uint64_t) {
    source.clock += micros;
    return CAN_SUCCESS;
  };
}

TEST(ReceiveLoop, FramesThereAreTakenWithoutReadingTheClockOrWaiting) {
  ScriptedSource source;
  source.looks = {3};
  EXPECT_EQ(source.read(true, 100), CAN_SUCCESS);
  EXPECT_EQ(source.takes, 1);
  EXPECT_EQ(source.clockReads, 0);
  EXPECT_TRUE(source.waitDeadlines.empty());
}

TEST(ReceiveLoop, NothingThereAndNoWaitingIsARxTimeoutAtOnce) {
  ScriptedSource source;
  EXPECT_EQ(source.read(false, 100), CAN_RX_TIMEOUT);
  EXPECT_EQ(source.takes, 1);
  EXPECT_TRUE(source.waitDeadlines.empty());
}

TEST(ReceiveLoop, TheTimeOutStartsAtTheFirstEmptyLookAndHoldsAcrossWakes) {
  ScriptedSource source;
  source.clock = 5'000;
  source.looks = {0, 0, 0};
  source.duringWaits = {changeAfter(700), changeAfter(1'000)};  // then nothing till the end
  EXPECT_EQ(source.read(true, 4), CAN_RX_TIMEOUT);
  const std::vector<uint64_t> deadline(3, 5'000 + 4'000);
  EXPECT_EQ(source.waitDeadlines, deadline) << "every wait ends at the same deadline";
  EXPECT_EQ(source.clock, 9'000U);
  EXPECT_EQ(source.breaks.waiting, 0U);
}

TEST(ReceiveLoop, FramesThatComeDuringAWaitEndTheRead) {
  ScriptedSource source;
  source.looks = {0, 0, 2};
  source.duringWaits = {changeAfter(10), changeAfter(10)};
  EXPECT_EQ(source.read(true, 50), CAN_SUCCESS);
  EXPECT_EQ(source.takes, 3);
  EXPECT_EQ(source.waitDeadlines.size(), 2U);
  EXPECT_EQ(source.breaks.waiting, 0U);
}

TEST(ReceiveLoop, TimeOutsAtTheirLimits) {
  struct Case {
    const char* what;
    int32_t timeoutMs;
    int32_t expected;
    size_t waits;
  };
  for (const Case c : {Case{"zero looks once", 0, CAN_RX_TIMEOUT, 0},
                       Case{"one millisecond", 1, CAN_RX_TIMEOUT, 1}}) {
    ScriptedSource source;
    EXPECT_EQ(source.read(true, c.timeoutMs), c.expected) << c.what;
    EXPECT_EQ(source.waitDeadlines.size(), c.waits) << c.what;
  }
  // Negative: no deadline; only a change ends the wait.
  ScriptedSource endless;
  endless.looks = {0, 1};
  endless.duringWaits = {changeAfter(3'600'000'000)};
  EXPECT_EQ(endless.read(true, -1), CAN_SUCCESS);
  ASSERT_EQ(endless.waitDeadlines.size(), 1U);
  EXPECT_EQ(endless.waitDeadlines[0], kNoDeadline);
}

TEST(ReceiveLoop, ABreakDuringTheWaitEndsTheReadBeforeItLooksAgain) {
  ScriptedSource source;
  source.looks = {0, 4};
  source.duringWaits = {[](ScriptedSource& s, uint64_t) {
    breakReads(s.breaks);
    return CAN_SUCCESS;
  }};
  EXPECT_EQ(source.read(true, -1), CAN_RX_TIMEOUT);
  EXPECT_EQ(source.takes, 1);
  EXPECT_EQ(source.breaks.waiting, 0U);
  EXPECT_EQ(source.breaks.pending, 0U) << "the break reached a waiting read";
  // The next read is not ended by that break.
  EXPECT_EQ(source.read(true, -1), CAN_SUCCESS);
}

TEST(ReceiveLoop, ABreakWithNoReadWaitingEndsTheNextReadThatWouldWait) {
  ScriptedSource source;
  breakReads(source.breaks);
  EXPECT_EQ(source.breaks.pending, 1U);
  EXPECT_EQ(source.read(false, -1), CAN_RX_TIMEOUT);
  EXPECT_EQ(source.breaks.pending, 1U) << "a read that may not wait leaves the break";
  EXPECT_EQ(source.read(true, -1), CAN_RX_TIMEOUT);
  EXPECT_TRUE(source.waitDeadlines.empty()) << "the broken read did not wait";
  EXPECT_EQ(source.breaks.pending, 0U);
  source.looks = {0, 1};
  source.duringWaits = {changeAfter(5)};
  EXPECT_EQ(source.read(true, -1), CAN_SUCCESS) << "the break ended one read, no more";
  EXPECT_EQ(source.waitDeadlines.size(), 1U);
}

TEST(ReceiveLoop, ABreakPendingStillLetsFramesThereBeTaken) {
  ScriptedSource source;
  breakReads(source.breaks);
  source.looks = {2};
  EXPECT_EQ(source.read(true, -1), CAN_SUCCESS);
  EXPECT_EQ(source.breaks.pending, 0U);
}

TEST(ReceiveLoop, TheSourcesRefusalsEndTheReadWithTheirStatus) {
  {
    ScriptedSource source;
    source.looks = {CAN_NET_NOT_AVAILABLE, 5};
    EXPECT_EQ(source.read(true, -1), CAN_NET_NOT_AVAILABLE) << "a failing look";
    EXPECT_EQ(source.takes, 1);
  }
  {
    ScriptedSource source;
    source.waitRefusal = CAN_NET_NOT_AVAILABLE;
    EXPECT_EQ(source.read(true, 100), CAN_NET_NOT_AVAILABLE) << "a read that cannot wait";
    EXPECT_TRUE(source.waitDeadlines.empty());
    EXPECT_EQ(source.breaks.waiting, 0U);
  }
  {
    ScriptedSource source;
    source.looks = {0, 5};
    source.duringWaits = {[](ScriptedSource&, uint64_t) { return CAN_INVALID_HANDLE; }};
    EXPECT_EQ(source.read(true, -1), CAN_INVALID_HANDLE) << "a handle closed during the wait";
    EXPECT_EQ(source.takes, 1);
  }
}

TEST(ReceiveLoop, DeadlinesAfterANow) {
  EXPECT_EQ(deadlineAfter(10, -1), kNoDeadline);
  EXPECT_EQ(deadlineAfter(10, INT32_MIN), kNoDeadline);
  EXPECT_EQ(deadlineAfter(10, 0), 10U);
  EXPECT_EQ(deadlineAfter(10, 7), 7'010U);
  EXPECT_EQ(deadlineAfter(0, INT32_MAX), uint64_t{INT32_MAX} * 1'000);
}

}  // namespace
}  // namespace Vel::Kit
