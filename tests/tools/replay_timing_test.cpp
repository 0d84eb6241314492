#include <gtest/gtest.h>

#include <cstdint>

#include "core/replay_timing.h"

namespace velcan {
namespace {

TEST(ReplayTiming, KeepsTheRecordedGapsFromTheFirstFrameOfAPass) {
  ReplayTiming timing = ReplayTiming::recorded();
  EXPECT_EQ(timing.due(5'000'000, 100), 100U) << "the first frame goes at once";
  EXPECT_EQ(timing.due(5'000'250, 110), 350U);
  // Late callers do not move the schedule: it counts from the first frame, not the last send.
  EXPECT_EQ(timing.due(5'001'000, 2'000), 1'100U);
  EXPECT_EQ(timing.due(5'001'000, 2'000), 1'100U) << "frames logged together go together";
  // A frame logged before the one ahead of it goes with that one.
  EXPECT_EQ(timing.due(4'000'000, 2'100), 1'100U);
  EXPECT_EQ(timing.due(5'002'000, 2'200), 2'100U);

  timing.startPass();
  EXPECT_EQ(timing.due(5'000'000, 9'000), 9'000U) << "a new pass starts afresh";
  EXPECT_EQ(timing.due(5'000'010, 9'000), 9'010U);
}

TEST(ReplayTiming, SkipsTheGapsLongerThanAskedAndKeepsTheOthers) {
  ReplayTiming timing = ReplayTiming::recorded();
  timing.skipGapsOver(2'000'000);
  EXPECT_EQ(timing.due(10'000'000, 100), 100U);
  EXPECT_EQ(timing.due(12'000'000, 150), 2'000'100U) << "a gap of the limit itself is kept";
  EXPECT_EQ(timing.due(14'000'001, 2'000'200), 2'000'200U) << "a longer one is skipped";
  // The frames after it keep their gaps, counted from the frame after the gap.
  EXPECT_EQ(timing.due(14'000'501, 2'000'300), 2'000'700U);
  // A frame logged before the one ahead of it still goes with that one: no gap to skip.
  EXPECT_EQ(timing.due(1'000, 2'000'800), 2'000'700U);
  EXPECT_EQ(timing.due(14'001'000, 2'000'900), 2'001'199U);
}

TEST(ReplayTiming, PausedTimeMovesEveryLaterFrame) {
  ReplayTiming recorded = ReplayTiming::recorded();
  recorded.due(0, 1'000);
  recorded.pause(300);
  EXPECT_EQ(recorded.due(1'000, 1'300), 2'300U);

  ReplayTiming gap = ReplayTiming::fixedGap(500);
  gap.due(0, 1'000);
  gap.pause(300);
  EXPECT_EQ(gap.due(7, 1'300), 1'800U);
}

TEST(ReplayTiming, AFixedGapIgnoresTheLogAndKeepsItsRate) {
  ReplayTiming timing = ReplayTiming::fixedGap(4'000);
  EXPECT_EQ(timing.due(77, 100), 100U);
  EXPECT_EQ(timing.due(1, 3'000), 4'100U);
  EXPECT_EQ(timing.due(999'999, 9'000), 8'100U) << "a late send does not slow the ones after";
  timing.startPass();
  EXPECT_EQ(timing.due(5, 20'000), 20'000U);
}

TEST(ReplayTiming, AsFastSendsEachFrameWhenAsked) {
  ReplayTiming timing = ReplayTiming::asFast();
  EXPECT_EQ(timing.due(5'000'000, 100), 100U);
  EXPECT_EQ(timing.due(9'000'000, 101), 101U);
  EXPECT_EQ(timing.due(1, 102), 102U);
}

}  // namespace
}  // namespace velcan
